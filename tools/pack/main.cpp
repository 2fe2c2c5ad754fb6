// brivel-pack: builds the front end's output folder from the page sources, the compiled client and
// the font packages. See bundle.hpp for what it makes.
//
//   brivel-pack --page <app/page> --wasm <client.wasm> --node-modules <node_modules> --out <dist>
//               [--stamp <file> [--depfile <file>]]

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bundle.hpp"
#include "dist_writer.hpp"

namespace fs = std::filesystem;

namespace {

// Holds each flag's value as a path; an empty path means the flag was not given, which is how the
// required-flag and depfile checks below tell set from unset.
struct Options {
    fs::path page, wasm, node_modules, out, stamp, depfile;
};

// Prints the message to stderr with the tool's prefix and returns exit status 1, so callers can
// write `return fail(...)`.
int fail(const std::string& message) {
    std::fprintf(stderr, "brivel-pack: %s\n", message.c_str());
    return 1;
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options options;
    const std::map<std::string, fs::path*> flags{
        {"--page", &options.page},   {"--wasm", &options.wasm},   {"--node-modules", &options.node_modules},
        {"--out", &options.out},     {"--stamp", &options.stamp}, {"--depfile", &options.depfile},
    };
    // Arguments are taken strictly as flag/value pairs, and a repeated flag keeps its last value.
    // For example, a trailing `--out` with nothing after it fails at the `i + 1 >= argc` check.
    for (int i = 1; i < argc; i += 2) {
        const auto flag = flags.find(argv[i]);
        if (flag == flags.end() || i + 1 >= argc) {
            error = std::string("unknown option or missing value: ") + argv[i];
            return std::nullopt;
        }
        *flag->second = argv[i + 1];
    }
    if (options.page.empty() || options.wasm.empty() || options.node_modules.empty() || options.out.empty()) {
        error = "--page, --wasm, --node-modules and --out are required";
        return std::nullopt;
    }
    // The depfile's single target is the stamp path (see main), so a depfile without a stamp would
    // have no target.
    if (!options.depfile.empty() && options.stamp.empty()) {
        error = "--depfile needs --stamp (the depfile names the stamp as its target)";
        return std::nullopt;
    }
    return options;
}

// Reads every input up front, so a missing one stops the build before the output is touched.
class Inputs {
public:
    // On failure `into` is left unchanged and the path is recorded as missing. Only successful
    // paths go into `read_`, in call order, and these become the depfile's prerequisites.
    bool read(const fs::path& path, std::string& into) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            missing_.push_back(path.string());
            return false;
        }
        into.assign(std::istreambuf_iterator<char>(in), {});
        read_.push_back(path);
        return true;
    }
    const std::vector<std::string>& missing() const { return missing_; }
    const std::vector<fs::path>& read_paths() const { return read_; }

private:
    std::vector<std::string> missing_;
    std::vector<fs::path> read_;
};

std::string depfile_path(const fs::path& path) {
    std::string out;
    for (const char c : fs::absolute(path).lexically_normal().string()) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = parse_options(argc, argv, error);
    if (!options) return fail(error);

    pack::Sources sources;
    Inputs inputs;
    const fs::path& page = options->page;
    const fs::path fredoka = options->node_modules / "@fontsource" / "fredoka";
    const fs::path jost = options->node_modules / "@fontsource-variable" / "jost";
    const std::vector<std::pair<fs::path, std::string*>> wanted{
        {page / "index.html", &sources.index_template},
        {page / "loader.js", &sources.loader},
        {page / "glue.js", &sources.glue},
        {page / "style.css", &sources.style},
        {page / "logo.svg", &sources.logo},
        {options->wasm, &sources.wasm},
        {fredoka / "files" / "fredoka-latin-600-normal.woff2", &sources.fredoka_latin},
        {fredoka / "files" / "fredoka-latin-ext-600-normal.woff2", &sources.fredoka_latin_ext},
        {jost / "files" / "jost-latin-wght-normal.woff2", &sources.jost_latin},
        {jost / "files" / "jost-latin-ext-wght-normal.woff2", &sources.jost_latin_ext},
        {fredoka / "LICENSE", &sources.fredoka_license},
        {jost / "LICENSE", &sources.jost_license},
    };
    // Every input is attempted even after one fails, so a single run reports all missing files at
    // once.
    for (const auto& [path, into] : wanted) inputs.read(path, *into);
    if (!inputs.missing().empty()) {
        std::string list;
        for (const std::string& path : inputs.missing()) list += "\n  " + path;
        return fail("cannot read:" + list + "\n(font packages come from npm: run scripts/setup)");
    }

    // `sources` is moved into the bundle and is not touched again.
    const auto bundle = pack::make_bundle(std::move(sources), error);
    if (!bundle) return fail(error);
    // The output folder is written before the stamp. A failure here leaves the old stamp in place,
    // so the stamp never claims a build that did not finish.
    if (!pack::write_dist(options->out, *bundle, error)) return fail(error);

    if (!options->stamp.empty()) {
        // The stamp's content is the bundle manifest, written atomically.
        if (!pack::write_file_atomic(options->stamp, pack::manifest(*bundle), error)) return fail(error);
    }
    if (!options->depfile.empty()) {
        // This builds one rule: the stamp depends on every file read above, with one
        // backslash-continued prerequisite per line.
        std::string deps = depfile_path(options->stamp) + ":";
        for (const fs::path& path : inputs.read_paths()) deps += " \\\n  " + depfile_path(path);
        if (!pack::write_file_atomic(options->depfile, deps + "\n", error)) return fail(error);
    }
    return 0;
}
