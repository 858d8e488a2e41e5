// The event streams (GET /events): a window's events go to its connected streams, or wait in
// its backlog until the first one connects.

#include "host/web/web_host_impl.hpp"


namespace delva::host::web {
std::string sse_frame(std::string_view event, std::string_view payload) {
    return fmt::format("event: {}\ndata: {}\n\n", event, payload);
}

void WebHostImpl::deliver(Window& w, std::string frame) {
    if (w.streams.empty()) {
        w.backlog.push_back(std::move(frame));
        if (w.backlog.size() > kMaxBacklog) w.backlog.pop_front();
        return;
    }
    for (auto& s : w.streams) s->frames.push_back(frame);
}


void WebHostImpl::handle_events(const httplib::Request& req, httplib::Response& res) {
    std::string token = req.get_param_value("token");
    auto stream = std::make_shared<Stream>();
    std::string label;
    {
        std::lock_guard lock(mutex_);
        Window* w = window_of_token(token);
        if (!w) return reply_text(res, 403, "Forbidden: missing or invalid token");
        label = w->spec.label;
        w->open = true;
        stream->token = w->token;
        // A comment first, so that the headers leave at once and the page sees the stream open.
        stream->frames.push_back(":ok\n\n");
        for (auto& f : w->backlog) stream->frames.push_back(std::move(f));
        w->backlog.clear();
        w->streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
            std::string out;
            bool end = false;
            {
                std::unique_lock lock(mutex_);
                streams_cv_.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return stopping_ || stream->closed || !stream->frames.empty(); });
                for (auto& f : stream->frames) out += f;
                stream->frames.clear();
                end = stopping_ || stream->closed;
            }
            // An idle stream still writes now and then: that is how a closed page is noticed.
            if (out.empty() && !end) out = ":\n\n";
            if (!out.empty() && !sink.write(out.data(), out.size())) return false;
            if (end) sink.done();
            return true;
        },
        [this, stream, label](bool) {
            std::lock_guard lock(mutex_);
            auto it = windows_.find(label);
            if (it == windows_.end() || it->second.token != stream->token) return;
            auto& streams = it->second.streams;
            std::erase(streams, stream);
            if (streams.empty()) it->second.open = false;
        });
}


}  // namespace delva::host::web
