// Build tool: turns a PNG into a C++ source that defines `desktop::default_window_icon()` as raw
// RGBA pixels, so the program carries its icon without decoding anything at start-up.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <icon.png> <output.cpp>\n", argv[0]);
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(argv[1], &error);
    if (!loaded) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error->message);
        return 1;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);

    std::ostringstream out;
    out << "// Generated from " << argv[1] << "; do not edit.\n"
        << "#include \"desktop/context/app_context.hpp\"\n\n"
        << "namespace desktop {\n\nshell::Image default_window_icon() {\n"
        << "    static constexpr unsigned char rgba[] = {";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x) out << ((y * width * 4 + x) % 24 ? "" : "\n        ") << int(pixels[y * stride + x]) << ',';
    out << "\n    };\n    return {" << width << ", " << height << ", {std::begin(rgba), std::end(rgba)}};\n}\n\n}  // namespace desktop\n";

    std::string text = out.str();
    std::ifstream existing(argv[2], std::ios::binary);
    std::stringstream old;
    old << existing.rdbuf();
    if (old.str() != text) std::ofstream(argv[2], std::ios::binary) << text;
    g_object_unref(pixbuf);
    g_object_unref(loaded);
    return 0;
}
