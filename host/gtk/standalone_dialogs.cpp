#include "host/gtk/standalone_dialogs.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "host/gtk/dialogs.hpp"

namespace delva::host::gtk {
namespace {

struct Job {
    DialogRequest request;
    std::promise<DialogAnswer> answer;
};

// GTK is not thread-safe: every GTK call of the process happens on this one thread.
class DialogThread {
public:
    bool start() {
        std::promise<bool> ready;
        auto started = ready.get_future();
        std::thread([this, ready = std::move(ready)]() mutable { run(ready); }).detach();
        return started.get();
    }

    DialogAnswer ask(const DialogRequest& request) {
        if (closing_) return DialogAnswer{};
        auto job = std::make_shared<Job>();
        job->request = request;
        auto answer = job->answer.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        }
        cv_.notify_one();
        return answer.get();
    }

    void cancel_all() {
        closing_ = true;
        {
            std::lock_guard lock(mutex_);
            for (auto& job : jobs_) job->answer.set_value(DialogAnswer{});
            jobs_.clear();
        }
        // The dialog on the screen runs a nested loop of GTK's default context: answer it there
        // (an idle source, which is always queued, never run on the calling thread).
        g_idle_add(cancel_open_dialogs, nullptr);
    }

private:
    static gboolean cancel_open_dialogs(gpointer) {
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it != nullptr; it = it->next) {
            if (GTK_IS_DIALOG(it->data)) gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_CANCEL);
        }
        g_list_free(windows);
        return G_SOURCE_REMOVE;
    }

    void run(std::promise<bool>& ready) {
        pthread_setname_np(pthread_self(), "gtk-dialogs");
        if (!gtk_init_check(nullptr, nullptr)) {
            ready.set_value(false);
            return;
        }
        // GTK set the process locale from the environment; numbers must keep the C one.
        std::setlocale(LC_NUMERIC, "C");
        ready.set_value(true);
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return !jobs_.empty(); });
                job = jobs_.front();
                jobs_.pop_front();
            }
            DialogAnswer answer = closing_ ? DialogAnswer{} : run_dialog(nullptr, job->request);
            // Let the dialog's window go from the screen before the next one comes.
            while (gtk_events_pending()) gtk_main_iteration();
            job->answer.set_value(std::move(answer));
        }
    }

    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> jobs_;
};

DialogThread* dialog_thread() {
    // GTK starts with the first dialog, so that a run that never asks for one never touches
    // the display.
    static DialogThread* thread = [] {
        auto* t = new DialogThread();  // lives as long as the process: its thread is detached
        if (!t->start()) {
            delete t;
            return static_cast<DialogThread*>(nullptr);
        }
        return t;
    }();
    return thread;
}

}  // namespace

StandaloneDialogs standalone_dialogs() {
    auto started = std::make_shared<std::atomic<bool>>(false);
    StandaloneDialogs dialogs;
    dialogs.show = [started](const DialogRequest& request) {
        started->store(true);
        DialogThread* thread = dialog_thread();
        return thread != nullptr ? thread->ask(request) : DialogAnswer{};
    };
    dialogs.cancel_all = [started] {
        if (!started->load()) return;
        if (DialogThread* thread = dialog_thread()) thread->cancel_all();
    };
    return dialogs;
}

}  // namespace delva::host::gtk
