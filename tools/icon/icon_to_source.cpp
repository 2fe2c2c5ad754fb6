// Build tool: turns a PNG into a C++ source that defines `desktop::default_window_icon()` as raw
// RGBA pixels, so the program carries its icon without decoding anything at start-up.
//
//   brivel-icon <icon.png> <output.cpp>
//
// The output is replaced through a temporary sibling and a rename, and only when its text changes.
// Anything that cannot be read or written ends the tool with a message and exit code 1: a build
// must never go on with a missing or half-written source.
#include "shell/glib/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using shell::glib::GErrorSlot;
using shell::glib::GObjectPtr;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "brivel-icon: %s\n", message.c_str());
    return 1;
}

bool holds(const fs::path& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream current;
    current << in.rdbuf();
    return current.str() == text;
}

// Writes `text` to `path` by way of a temporary sibling. The reason when it cannot.
std::optional<std::string> write_atomic(const fs::path& path, const std::string& text) {
    std::string temp = path.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return "cannot write " + path.string() + ": " + std::strerror(errno);
    std::string_view rest = text;
    int error = 0;
    while (!rest.empty() && error == 0) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno != EINTR) error = errno;
        if (written > 0) rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fchmod(fd, 0644) != 0 && error == 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return "cannot write " + path.string() + ": " + std::strerror(error);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <icon.png> <output.cpp>\n", argv[0]);
        return 2;
    }
    GErrorSlot error;
    GObjectPtr<GdkPixbuf> loaded(gdk_pixbuf_new_from_file(argv[1], error.out()));
    if (!loaded) return fail(std::string(argv[1]) + ": " + error.message());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
    if (!pixbuf) return fail(std::string(argv[1]) + ": cannot convert to RGBA");
    const int width = gdk_pixbuf_get_width(pixbuf.get()), height = gdk_pixbuf_get_height(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());

    std::ostringstream out;
    out << "// Generated from " << argv[1] << "; do not edit.\n"
        << "#include \"desktop/context/app_context.hpp\"\n\n"
        << "namespace desktop {\n\nshell::Image default_window_icon() {\n"
        << "    static constexpr unsigned char rgba[] = {";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x) out << ((y * width * 4 + x) % 24 ? "" : "\n        ") << int(pixels[y * stride + x]) << ',';
    out << "\n    };\n    return {" << width << ", " << height << ", {std::begin(rgba), std::end(rgba)}};\n}\n\n}  // namespace desktop\n";

    const std::string text = out.str();
    // An unchanged source keeps its time stamp, so the program is not recompiled for nothing.
    if (holds(argv[2], text)) return 0;
    if (auto problem = write_atomic(argv[2], text)) return fail(*problem);
    return 0;
}
