#pragma once

// A hand-made ZIP writer and a central-directory reader for tests: archives that the program
// would never write (other methods, the encryption flag, lying sizes, a bad CRC) and a look
// at exactly what the program did write.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace delva::test {

struct RawEntry {
    std::string name;
    std::string data{};          // stored as given (method 0) unless `deflate`
    bool deflate = false;
    std::uint16_t method_override = 0xffff;  // written in place of the real method
    std::uint16_t flags = 0;                 // bit 0: encrypted
    bool corrupt_crc = false;
    std::int64_t declared_size = -1;         // uncompressed size written in the headers
    // Deflate data made elsewhere, written as is (method 8) in place of `data`, with `crc`.
    std::optional<std::string> deflated{};
    std::uint32_t crc = 0;
};

inline void put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}
inline std::uint32_t get16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}
inline std::uint32_t get32(const std::string& s, std::size_t at) { return get16(s, at) | (get16(s, at + 2) << 16); }

inline std::uint32_t crc32_of(const std::string& data) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// Deflate with stored blocks only: valid Deflate data that any inflater reads, enough for
// archives whose point is not the compression.
inline std::string stored_deflate(const std::string& data) {
    std::string out;
    std::size_t at = 0;
    do {
        std::size_t n = std::min<std::size_t>(65535, data.size() - at);
        bool last = at + n == data.size();
        out.push_back(static_cast<char>(last ? 1 : 0));
        put16(out, static_cast<std::uint32_t>(n));
        put16(out, static_cast<std::uint32_t>(~n & 0xffff));
        out.append(data, at, n);
        at += n;
    } while (at < data.size());
    return out;
}

inline std::string make_zip(const std::vector<RawEntry>& entries) {
    std::string out, central;
    for (const auto& e : entries) {
        std::uint32_t crc = e.deflated ? e.crc : crc32_of(e.data);
        if (e.corrupt_crc) crc ^= 0xdeadbeef;
        std::string payload = e.deflated ? *e.deflated : e.deflate ? stored_deflate(e.data) : e.data;
        std::uint16_t method =
            e.method_override != 0xffff ? e.method_override : (e.deflate || e.deflated ? 8 : 0);
        std::uint32_t size = e.declared_size >= 0 ? static_cast<std::uint32_t>(e.declared_size)
                                                  : static_cast<std::uint32_t>(e.data.size());
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(payload.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += payload;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(payload.size()));
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += e.name;
    }
    std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

// An archive bomb: one entry of `mebibytes` MiB of zeros in about a thousandth of that, made
// without ever holding the zeros (one MiB compressed once, then repeated: a full flush leaves
// the compressor as it started). It declares `declared_size` when given, else its true size.
inline std::string zero_bomb(const std::string& name, std::uint32_t mebibytes,
                             std::optional<std::uint32_t> declared_size = std::nullopt) {
    const std::string mib(1 << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto run = [&z](const std::string& in, int flush) {
        std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    const std::string block = run(mib, Z_FULL_FLUSH);
    const std::string end = run(std::string(), Z_FINISH);
    deflateEnd(&z);
    std::string data;
    data.reserve(block.size() * mebibytes + end.size());
    for (std::uint32_t i = 0; i < mebibytes; ++i) data += block;
    data += end;
    const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), static_cast<uInt>(mib.size()));
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint32_t i = 0; i < mebibytes; ++i) crc = crc32_combine(crc, block_crc, static_cast<z_off_t>(mib.size()));
    const std::uint64_t size = std::uint64_t{mebibytes} << 20;
    return make_zip({{.name = name,
                      .declared_size = declared_size ? *declared_size : static_cast<std::int64_t>(size),
                      .deflated = std::move(data),
                      .crc = static_cast<std::uint32_t>(crc)}});
}

// One entry as the central directory and its local header describe it.
struct ZipEntryInfo {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint16_t local_extra_length = 0;
    std::uint16_t central_extra_length = 0;
    std::uint32_t crc = 0;
    std::string compressed;  // the entry's bytes as stored
};

// Reads the central directory of a plain (non-ZIP64) archive, in directory order.
inline std::vector<ZipEntryInfo> list_zip(const std::string& z) {
    std::vector<ZipEntryInfo> out;
    std::size_t eocd = z.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) return out;
    std::uint32_t count = get16(z, eocd + 10);
    std::size_t at = get32(z, eocd + 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        ZipEntryInfo e;
        e.flags = static_cast<std::uint16_t>(get16(z, at + 8));
        e.method = static_cast<std::uint16_t>(get16(z, at + 10));
        e.dos_time = static_cast<std::uint16_t>(get16(z, at + 12));
        e.dos_date = static_cast<std::uint16_t>(get16(z, at + 14));
        e.crc = get32(z, at + 16);
        std::uint32_t csize = get32(z, at + 20);
        std::uint32_t name_len = get16(z, at + 28);
        std::uint32_t extra_len = get16(z, at + 30);
        std::uint32_t comment_len = get16(z, at + 32);
        std::uint32_t local = get32(z, at + 42);
        e.name = z.substr(at + 46, name_len);
        e.central_extra_length = static_cast<std::uint16_t>(extra_len);
        std::uint32_t lname = get16(z, local + 26);
        std::uint32_t lextra = get16(z, local + 28);
        e.local_extra_length = static_cast<std::uint16_t>(lextra);
        e.compressed = z.substr(local + 30 + lname + lextra, csize);
        out.push_back(e);
        at += 46 + name_len + extra_len + comment_len;
    }
    return out;
}

}  // namespace delva::test
