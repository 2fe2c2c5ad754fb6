// Shared by the update client's tests: signing keys made by the real minisign tool, a loopback
// HTTPS release host with a certificate authority of its own, both made when the tests run.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace update_test {

namespace fs = std::filesystem;

// Runs a program, its output discarded; its exit status.
inline int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(std::string_view bytes) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// A fresh directory under the system's temporary one, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "brivel-update-test-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A minisign key pair, made by the minisign tool without a password.
struct SigningKey {
    fs::path dir;
    fs::path public_file, secret_file;

    explicit SigningKey(fs::path where) : dir(std::move(where)) {
        fs::create_directories(dir);
        public_file = dir / "key.pub";
        secret_file = dir / "key.sec";
        if (run({"minisign", "-G", "-W", "-f", "-p", public_file, "-s", secret_file}) != 0)
            throw std::runtime_error("minisign -G failed");
    }
    // The configuration's form: Base64 of the public-key file.
    std::string pubkey() const { return base64(read_file(public_file)); }

    // The feed's form of a signature over `bytes`: Base64 of the signature file.
    std::string sign(std::string_view bytes, bool prehashed, const std::string& trusted_comment = "") const {
        static int counter = 0;
        auto file = dir / ("package-" + std::to_string(++counter));
        write_file(file, bytes);
        std::vector<std::string> args{"minisign", "-S", "-s", secret_file, "-m", file, "-x", file.string() + ".minisig"};
        if (!prehashed) args.push_back("-l");
        if (!trusted_comment.empty()) {
            args.push_back("-t");
            args.push_back(trusted_comment);
        }
        if (run(args) != 0) throw std::runtime_error("minisign -S failed");
        return base64(read_file(file.string() + ".minisig"));
    }
};

// The release host of tests/e2e/release_host.py, on 127.0.0.1 with a certificate from its own CA.
class ReleaseHost {
public:
    explicit ReleaseHost(fs::path dir, bool plain = false) : dir_(std::move(dir)) {
        fs::create_directories(dir_);
        if (!plain && run({"python3", BRIVEL_RELEASE_HOST, "make-ca", dir_}) != 0)
            throw std::runtime_error("release host: make-ca failed");
        auto port_file = dir_ / "port";
        std::vector<std::string> args{"python3", BRIVEL_RELEASE_HOST, "serve", dir_, "--port-file", port_file};
        if (plain) args.push_back("--plain");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("release host: cannot start");
        // The host writes its port once it listens; a host that died instead ends the wait.
        while (!fs::exists(port_file)) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("release host: ended at start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port_ = std::stoi(read_file(port_file));
    }
    ~ReleaseHost() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ReleaseHost(const ReleaseHost&) = delete;
    ReleaseHost& operator=(const ReleaseHost&) = delete;

    std::string url(std::string_view path, std::string_view scheme = "https") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::string ca_file() const { return (dir_ / "ca.pem").string(); }
    const fs::path& dir() const { return dir_; }

    // routes.json: path -> route (see release_host.py).
    void set_routes(const std::string& json) { write_file(dir_ / "routes.json", json); }
    void put(const std::string& name, std::string_view bytes) { write_file(dir_ / name, bytes); }
    // One JSON text per request, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(dir_ / "requests.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void forget_requests() const { std::error_code e; fs::remove(dir_ / "requests.log", e); }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace update_test
