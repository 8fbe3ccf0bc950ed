// velindra-cli as a user runs it, against mirrors on 127.0.0.1. The Windows build runs the same
// tests under wine, as a Chinese and as a Western user (code pages 936 and 1252), apart from
// those about POSIX signals, descriptors and terminals.
#include <gtest/gtest.h>

#include <functional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <map>

#include "core/torrent.h"
#include "tests/test_support.h"  // before windows.h: the sockets header insists
#include "version.h"
#ifdef VELINDRA_NETWORK
#include "bench/loopback_seeder.h"
#endif
#ifndef _WIN32
#include <sys/wait.h>
#endif

// Start is filled with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velindra {
namespace {

using testing::MakeTorrent;
using testing::Quote;
using testing::TempDir;
using Lines = std::vector<std::string>;

struct CliRun {
    int status = -1;
    std::string out, err;
    Lines lines(bool errors = false) const {
        Lines v;
        std::istringstream s(errors ? err : out);
        for (std::string l; std::getline(s, l);)
            v.push_back(l);
        return v;
    }
};

// How the program is started beyond its arguments and input.
struct Start {
    std::map<std::string, std::string> env;  // adds or (with an empty value) removes variables
    std::string redirect;                    // more for the shell: "1>&-", ">/dev/full"
    bool terminalInput = false;              // standard input is a terminal
    bool terminalError = false;              // standard error is a terminal, whose output is `err`
    std::string limits;                      // for the shell first: "ulimit -p 8;"
    std::string as;                          // what runs it: "setpriv --reuid=65534 ..."
    int signal = 0;                          // sent once this count of requests grows
    const std::atomic<size_t>* asked = nullptr;
};

#ifdef _WIN32
// The files become our own standard descriptors while it runs, and so its own.
int Spawn(const std::string& program, const Lines& words, const TempDir& io, const Start&) {
    std::fflush(nullptr);
    int saved[3];
    const char* names[] = {"in", "out", "err"};
    for (const int fd : {0, 1, 2}) {
        saved[fd] = _dup(fd);
        const int file = _wopen(Utf16(io / names[fd]).c_str(),
                                fd ? _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY : _O_RDONLY,
                                _S_IREAD | _S_IWRITE);
        _dup2(file, fd);
        _close(file);
    }
    std::vector<std::wstring> wide;
    std::vector<const wchar_t*> argv;
    wide.reserve(words.size());
    for (const std::string& word : words)
        argv.push_back(wide.emplace_back(Utf16(word)).c_str());
    argv.push_back(nullptr);
    const int status = static_cast<int>(_wspawnv(_P_WAIT, Utf16(program).c_str(), argv.data()));
    for (const int fd : {0, 1, 2}) {
        _dup2(saved[fd], fd);
        _close(saved[fd]);
    }
    return status;
}
#else
// Started by the shell, with its redirections; a terminal comes from script(1).
int Spawn(const std::string&, const Lines& words, const TempDir& io, const Start& start) {
    std::string command = start.limits + "exec " + start.as;
    for (const std::string& word : words)
        command += " " + word;
    const std::string out = " >" + Quote(io / "out") + " 2>" + Quote(io / "err");
    if (start.terminalInput)
        command = "exec script -qec " + Quote(command + out) + " /dev/null </dev/null";
    else if (start.terminalError)
        command = "exec script -qec " +
                  Quote(command + " <" + Quote(io / "in") + " >" + Quote(io / "out")) +
                  " /dev/null </dev/null >" + Quote(io / "err");
    else
        command += " <" + Quote(io / "in") + out + " " + start.redirect;
    std::thread signaller([&, before = start.asked ? start.asked->load() : 0] {
        while (start.signal && *start.asked == before)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (start.signal)
            kill(std::stoi(testing::ReadFile(io / "pid")), start.signal);
    });
    // The shell writes down its process number, which the program then takes over.
    const int status = std::system(("echo $$ >" + Quote(io / "pid") + " && " + command).c_str());
    signaller.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

CliRun RunCli(const Lines& args, const std::string& input, const Start& start = {}) {
    TempDir io;
    testing::WriteFile(io / "in", input);
    const std::string program = testing::ProgramPath(VELINDRA_CLI_PATH);
    Lines words = {Quote(program)};  // as the shell, or Windows, reads them back
    for (const std::string& arg : args)
        words.push_back(Quote(arg));
    for (const auto& [k, v] : start.env)
        testing::SetVariable(k, v);
    CliRun run;
    run.status = Spawn(program, words, io, start);
    for (const auto& [k, v] : start.env)
        testing::SetVariable(k, "");
    run.out = testing::ReadFile(io / "out");
    run.err = testing::ReadFile(io / "err");
    return run;
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ClearProxies();
        // The program's Chinese words (LANG: the shell, which lacks the locale, says nothing).
        testing::SetVariable("LC_ALL", "");
        testing::SetVariable("LC_MESSAGES", "");
        testing::SetVariable("LANG", "zh_CN.UTF-8");
        // /<kind>/<first2>/<last2>/<hash>.torrent: "good" serves the torrent the hash names,
        // "stall" nothing for 5 s, "busy" a 503 asking for a second's rest the first time and
        // then the torrent, anything else a 404. Every request is counted.
        server.server.Get(
            R"(/(\w+)/.*/(\w*)\.torrent)", [this](const httplib::Request& q, httplib::Response& r) {
                const std::string kind = q.matches[1], hash = q.matches[2];
                ++asked;
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(delays.count(hash) ? delays.at(hash) : 0));
                for (int i = 0; kind == "stall" && i < 200 && !stopping; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                std::unique_lock<std::mutex> guard(busyLock);
                if (kind == "busy" && busy.insert(hash).second) {
                    r.status = 503;
                    r.set_header("Retry-After", "1");
                } else if ((kind == "good" || kind == "busy") && torrents.count(hash)) {
                    r.set_content(torrents[hash].body, "application/x-bittorrent");
                } else {
                    r.status = 404;
                }
            });
        server.Start();
    }
    void TearDown() override {
        stopping = true;
        for (const auto& e : std::filesystem::recursive_directory_iterator(out.path()))
            EXPECT_FALSE(e.path().extension() == ".part") << testing::Utf8Path(e.path());
    }

    std::string Add(const std::string& name, bool v2 = false, bool isPrivate = false) {
        auto t = MakeTorrent(name, v2, isPrivate);
        torrents[t.hash] = t;
        return t.hash;
    }
    Lines Args(Lines extra = {}, const std::string& kind = "good", std::string folder = "") {
        Lines a = {"-o", folder.empty() ? out.str() : folder, "--no-swarm", "--mirror",
                   server.Url("/" + kind + "/{first2}/{last2}/{hash}.torrent")};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // One link per hash, named f0, f1, ...
    static std::string Links(const Lines& hashes) {
        std::string text;
        for (size_t i = 0; i < hashes.size(); ++i)
            text += "magnet:?xt=urn:btih:" + hashes[i] + "&dn=f" + std::to_string(i) + "\n";
        return text;
    }
    testing::LoopbackServer server;
    std::map<std::string, testing::Torrent> torrents;
    std::map<std::string, int> delays;  // set before the run, read by the server only
    std::atomic<size_t> asked{0};
    std::atomic<bool> stopping{false};
    std::mutex busyLock;
    std::set<std::string> busy;  // hashes asked of "busy" once
    TempDir out;
};

// A file, standard input and a link argument, in that order, into a folder made for them whose
// name no ANSI code page spells whole: decoded names, the hash where a link has no name, names
// that try to leave the folder, and links that fail. A hash that could never be checked, or
// that would carry more than a hash into a URL, is not even asked for. Outside text cannot
// steer the terminal: controls and bytes that are not UTF-8 are shown escaped; Chinese stays.
TEST_F(CliTest, SavesEveryLinkInInputOrderUnderItsName) {
    const std::string a = Add("a"), b = Add("b"), c = Add("c"), d = Add("d"), e(40, 'E');
    const std::string h(40, 'a');
    const Lines uncheckable = {
        std::string(41, 'a'),     std::string(40, 'g'), std::string(32, '1'), "", h + "%20",
        h + std::string(1, '\0'), h + "@evil.example/x"};
    testing::WriteFile(out / "links.txt", "magnet:?xt=urn:btih:" + a + "&dn=My+Show&tr=udp%3A%2F");
    const std::string folder = out / "Téléchargements reçus 下载";
    const CliRun run = RunCli(
        Args({out / "links.txt", "-", "magnet:?xt=urn:btih:" + e + "&dn=absent"}, "good", folder),
        "magnet:?xt=urn:btih:" + b + "&dn=%E4%B8%AD\r\nmagnet:?dn=nohash magnet:?xt=urn:btih:" + c +
            "\nmagnet:?xt=urn:btih:" + d + "&dn=..%2F..%2Fescape\n" + Links(uncheckable) +
            "magnet:?\x1b]0;PWNED\x07\x1b[2J\xc2\x9b\x7f中\x9b\tafter");
    EXPECT_EQ(run.status, 1);
    const auto in = [&](const std::string& name) { return testing::Join(folder, name); };
    EXPECT_EQ(run.lines(), (Lines{in("My Show.torrent"), in("中.torrent"), in(c + ".torrent"),
                                  in(".._.._escape.torrent")}));
    EXPECT_EQ(testing::ReadFile(in("中.torrent")), torrents[b].body);
    // The link's tracker joined the cache's file, whose info dictionary is as it was.
    const std::string show = testing::ReadFile(in("My Show.torrent"));
    EXPECT_NE(show.find("l5:udp:/e"), std::string::npos) << show;
    EXPECT_EQ(FindInfoDictionary(show), FindInfoDictionary(torrents[a].body));
    EXPECT_FALSE(std::filesystem::exists(out / "escape.torrent"));
    const Lines errors = run.lines(true);
    ASSERT_EQ(errors.size(), uncheckable.size() + 3) << run.err;
    EXPECT_NE(errors[0].find("dn=nohash"), std::string::npos) << errors[0];
    for (size_t i = 1; i <= uncheckable.size(); ++i)
        EXPECT_NE(errors[i].find("无效的种子特征"), std::string::npos) << errors[i];
    EXPECT_EQ(errors.end()[-2],
              "velindra-cli: \\x1b]0;PWNED\\x07\\x1b[2J\\u009b\\x7f中\\x9b: "
              "分析失败: 链接中没有 xt=urn:btih:");
    EXPECT_NE(errors.back().find(e + " (absent.torrent): 种子获取失败: 镜像 1 "), std::string::npos)
        << run.err;
    EXPECT_EQ(asked, 5u);

    const CliRun byHash = RunCli(Args({"--name", "btih"}), "magnet:?xt=urn:btih:" + a + "&dn=N");
    EXPECT_EQ(byHash.lines(), Lines{out / (a + ".torrent")});
}

// Parallel transfers print in input order, whichever answers first (how links that would take
// one file are named is the planner's, which BatchTest reads). Old temporary files of exactly
// our own pattern go; a fresh one may be another run's.
TEST_F(CliTest, ParallelJobsKeepInputOrder) {
    const Lines kept = {".velindra-short.part", "mine.part", ".velindra-0123456789.part"};
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(36);
    for (const std::string& name : Lines{".velindra-abcdefghij.part", kept[0], kept[1], kept[2]}) {
        testing::WriteFile(out / name, "x");
        if (name != kept[2])
            std::filesystem::last_write_time(PathFromUtf8(out / name), old);
    }
    Lines hashes, expected;
    for (int i = 0; i < 12; ++i) {
        hashes.push_back(Add("n" + std::to_string(i)));
        delays[hashes.back()] = (12 - i) * 15;  // the earlier links answer last
        expected.push_back(out / ("f" + std::to_string(i) + ".torrent"));
    }
    for (const std::string jobs : {"1", "8"}) {
        const CliRun run = RunCli(Args({"-j", jobs}), Links(hashes));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.lines(), expected) << "-j " << jobs;
    }
    EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(out / ".velindra-abcdefghij.part")));
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::remove(PathFromUtf8(out / name))) << name;
}

#ifndef _WIN32
// An exFAT file system (a USB stick's) mounted through FUSE, which takes names that differ only
// in case for one: made in a loop device, so only for root, and where FUSE and the tools are.
class CaseInsensitiveFolder {
  public:
    CaseInsensitiveFolder() {
        if (geteuid() != 0 || !std::filesystem::exists("/dev/fuse")) {
            why_ = "needs root and /dev/fuse for a loop device and FUSE";
            return;
        }
        const std::string image = Quote(scratch_ / "stick.img"), mount = Quote(scratch_ / "m");
        std::filesystem::create_directory(PathFromUtf8(scratch_ / "m"));
        if (std::system(("truncate -s 16M " + image + " && mkfs.exfat " + image +
                         " >/dev/null && losetup -f --show " + image + " >" +
                         Quote(scratch_ / "device"))
                            .c_str()) != 0) {
            why_ = "cannot make an exFAT image in a loop device (mkfs.exfat, losetup)";
            return;
        }
        device_ = testing::ReadFile(scratch_ / "device");
        device_.erase(device_.find_last_not_of("\n") + 1);
        if (std::system(("mount.exfat-fuse " + device_ + " " + mount).c_str()) != 0)
            why_ = "cannot mount exFAT through FUSE (mount.exfat-fuse)";
        else
            mounted_ = true;
    }
    ~CaseInsensitiveFolder() {
        if (mounted_) [[maybe_unused]]
            int r = std::system(("umount " + Quote(scratch_ / "m")).c_str());
        if (!device_.empty()) [[maybe_unused]]
            int r = std::system(("losetup -d " + device_).c_str());
    }
    const std::string& why() const { return why_; }
    std::string path() const { return scratch_ / "m"; }

  private:
    TempDir scratch_;
    std::string device_, why_;
    bool mounted_ = false;
};

// Eight torrents under four names that differ only in case, saved on a stick that ignores
// case: each keeps a file of its own, and every printed path holds its own link's torrent.
TEST_F(CliTest, NamesThatDifferOnlyInCaseOnAFolderThatIgnoresCase) {
    CaseInsensitiveFolder stick;
    if (!stick.why().empty())
        GTEST_SKIP() << stick.why();
    const Lines names = {"Movie", "movie", "ÉTÉ", "été", "Łódź", "łódź", "ＡＢ", "ａｂ"};
    Lines hashes;
    std::string links;
    for (const std::string& name : names) {
        hashes.push_back(Add(name));
        links += "magnet:?xt=urn:btih:" + hashes.back() + "&dn=" + name + "\n";
    }
    const CliRun run = RunCli(Args({"-j", "8"}, "good", stick.path() + "/seeds"), links);
    EXPECT_EQ(run.status, 0) << run.err;
    const Lines paths = run.lines();
    ASSERT_EQ(paths.size(), names.size()) << run.out;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(testing::ReadFile(paths[i]), torrents[hashes[i]].body) << paths[i];
        EXPECT_EQ(paths[i].ends_with("/" + hashes[i] + ".torrent"), i % 2 == 1) << paths[i];
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(PathFromUtf8(stick.path() + "/seeds")))
        ++files;
    EXPECT_EQ(files, names.size());
}
#endif

// v2 and hybrid links, and the addresses of its file that a link names itself. The caches are
// asked by the v1 hash only; then the link's own http(s) addresses (never file: or ftp:), each
// answer checked against every hash the link has, so that no address can hand over another
// torrent; a hybrid torrent is checked by both of its hashes.
TEST_F(CliTest, V2AndHybridLinksAndTheAddressesALinkNames) {
    const testing::Torrent v2 = MakeTorrent("v2", true), other = MakeTorrent("other", true);
    const std::string a = Add("a"), b = Add("b"), c = Add("c");
    for (const testing::Torrent& t : {v2, other})
        torrents[t.hash] = t;
    const auto xs = [&](const std::string& hash) {
        std::string url = server.Url("/good/xs/" + hash + ".torrent");
        for (const auto& [from, to] : {std::pair{":", "%3A"}, std::pair{"/", "%2F"}})
            for (size_t at = url.find(from); at != std::string::npos; at = url.find(from, at))
                url.replace(at, 1, to);
        return "&xs=" + url;
    };
    const auto btmh = [](const std::string& v2hash) { return "xt=urn:btmh:1220" + v2hash; };
    // The caches know nothing: every file comes from the link's own address, or not at all.
    const CliRun fromLinks =
        RunCli(Args({"--allow-private-addresses"}, "missing"),
               "magnet:?" + btmh(v2.v2hash) + "&dn=v2only" + xs(v2.hash) + "\n" +
                   "magnet:?xt=urn:btih:" + a + "&dn=a" + xs(a) + "\n" +
                   "magnet:?xt=urn:btih:" + b + "&dn=b" + xs(other.hash) + "\n" +
                   "magnet:?xt=urn:btih:" + c + "&xs=file%3A%2F%2F%2Fetc%2Fpasswd&as=ftp://h/x\n");
    EXPECT_EQ(fromLinks.lines(), (Lines{out / "v2only.torrent", out / "a.torrent"}));
    EXPECT_EQ(testing::ReadFile(out / "v2only.torrent"), v2.body);
    const std::string missing = "镜像 1 服务器返回错误 (HTTP 404)";
    const std::string wrong = "链接中的地址 1 种子与链接不符";
    EXPECT_EQ(fromLinks.lines(true),
              (Lines{"velindra-cli: " + b + " (b.torrent): 种子获取失败: " + missing + "; " + wrong,
                     "velindra-cli: " + c + " (" + c + ".torrent): 种子获取失败: " + missing}));
}

// What a link names itself is never asked on this machine or a private network, however the
// address is written, also where a proxy would ask for it and it redirects there; credentials in
// it are never sent, not even where the user allows private addresses. The caches the user
// gives are the user's choice, on loopback too.
TEST_F(CliTest, ALinksOwnAddressesNeverReachThisMachineOrSendCredentials) {
    const std::string a = Add("a");
    const std::string port = server.Url("").substr(server.Url("").rfind(':') + 1);
    const std::string path = "/good/xs/" + a + ".torrent";
    // One of each kind; AddressTest reads every spelling.
    const Lines addresses = {"http://2130706433:" + port + path, "http://localhost:" + port + path,
                             "http://[64:ff9b:1::a00:2]/admin"};
    for (const std::string& address : addresses) {
        asked = 0;
        const CliRun run = RunCli(Args({"--swarm-timeout", "1"}, "missing"),
                                  "magnet:?xt=urn:btih:" + a + "&dn=a&xs=" + address + "\n", {});
        EXPECT_EQ(run.status, 1) << address;
        EXPECT_NE(run.err.find("链接中的地址 1 未连接：位于本机或内部网络中"), std::string::npos)
            << address << ": " << run.err;
        EXPECT_EQ(asked, 1u) << address;  // the cache only
    }
    // Through a proxy, the address is asked there; where it leads is looked at first.
    testing::LoopbackServer proxy;
    std::atomic<int> proxied{0};
    proxy.server.Get(".*", [&](const httplib::Request& q, httplib::Response& r) {
        if (q.target.find("seeds.invalid") == std::string::npos) {
            r.status = 404;  // the cache
            return;
        }
        ++proxied;
        r.set_redirect(server.Url(path));
    });
    proxy.Start();
    asked = 0;
    const CliRun redirected =
        RunCli(Args({}, "missing"), "magnet:?xt=urn:btih:" + a + "&xs=http://seeds.invalid/a",
               {.env = {{"http_proxy", proxy.Url("")}}});
    EXPECT_EQ(redirected.status, 1);
    EXPECT_NE(redirected.err.find("未连接：位于本机或内部网络中"), std::string::npos)
        << redirected.err;
    EXPECT_EQ(proxied, 1);
    EXPECT_EQ(asked, 0u);
    // Allowed, the address is asked, without the credentials it wrote.
    std::string authorization = "none";
    server.server.Get("/auth/a.torrent", [&](const httplib::Request& q, httplib::Response& r) {
        authorization = q.get_header_value("Authorization");
        r.set_content(torrents[a].body, "application/x-bittorrent");
    });
    const CliRun allowed =
        RunCli(Args({"--allow-private-addresses"}, "missing"),
               "magnet:?xt=urn:btih:" + a + "&xs=http://user:secret@127.0.0.1:" + port +
                   "/auth/a.torrent");
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(authorization, "");
}

// The built-in caches in their order, through the standard proxy variable, each asked with
// the hash in the upper-case hexadecimal form they index although the link has lower-case
// base-32.
TEST_F(CliTest, BuiltInMirrorsThroughAProxyWithTheCanonicalHash) {
    const std::string a = Add("a");
    Lines seen;
    testing::LoopbackServer proxy;
    proxy.server.Get(".*", [&](const httplib::Request& q, httplib::Response& r) {
        seen.push_back(q.target);
        if (seen.size() < 3)
            r.status = 404;
        else
            r.set_content(torrents[a].body, "application/x-bittorrent");
    });
    proxy.Start();
    std::string lower = testing::Base32(*InfoHashBytes(a));
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    const CliRun run = RunCli({"-o", out.str(), "--no-swarm"}, "magnet:?xt=urn:btih:" + lower,
                              {.env = {{"http_proxy", proxy.Url("")}}});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(seen.size(), 3u);
    const std::string path = "/" + a + ".torrent";
    EXPECT_TRUE(seen[0].starts_with("http://") &&
                seen[0].ends_with("/" + a.substr(0, 2) + "/" + a.substr(38) + path))
        << seen[0];
    EXPECT_TRUE(seen[1].ends_with("/torrent" + path) && seen[2].ends_with("/torrent" + path));
    EXPECT_NE(seen[1], seen[2]);
}

TEST_F(CliTest, UsageErrorsAndTextWithoutLinks) {
    // Arguments, input, what the error names, and whether the input is a terminal.
    // clang-format off
    std::vector<std::tuple<Lines, std::string, std::string, bool>> cases = {
        {{}, "no links here", "velindra-cli: 没有链接", false},
        {{"--mirror", "ftp://x/{hash}"}, "magnet:?x", "--mirror", false},
        {{"--mirror", "http://x/{first2}.torrent"}, "magnet:?x", "--mirror 必须含有 {hash}", false},
        {{"-o", "-"}, "magnet:?x", "要写到标准输出请用 -O -", false},
        {{"--tracker", "ftp://t/a"}, "magnet:?x", "--tracker 必须是", false},
        {{"--tracker", "udp://"}, "magnet:?x", "--tracker 必须是", false},
        {{"-O", out / "t.torrent"}, "magnet:?a magnet:?b", "-O 只能用于一个链接, 输入中有 2 个", false},
        {{"-O", "-", "--json"}, "magnet:?x", "不能与 --json 同用", false},
        {{"--watch-give-up", "3w"}, "magnet:?x", "--watch-give-up 必须是大于 0 的时长", false},
        {{"--watch", out.str(), "magnet:?x"}, "", "--watch 从文件夹读取链接", false},
        {{"--watch", "/no/such"}, "", "--watch 需要一个存在的目录: /no/such", false},
        {{"--serve", "0.0.0.0:0"}, "", "--serve 监听本机回环以外的地址 (0.0.0.0) 时必须给出 --token", false},
        {{"--serve", "127.0.0.1:70000"}, "", "--serve 需要 [地址:]端口", false},
        {{"-j", "33"}, "magnet:?x", "--jobs", false},
        {{"--name", "title"}, "magnet:?x", "--name", false},
        {{"--bogus"}, "magnet:?x", "--bogus", false},
        {{"--dht-node", "router"}, "magnet:?x", "--dht-node", false},
        {{"--dht-node", "router:0"}, "magnet:?x", "--dht-node 的端口", false},
        {{"--listen", "127.0.0.1:65536"}, "magnet:?x", "--listen 的端口", false},
        {{"--listen", "0.0.0.0:0,127.0.0.1:-1"}, "magnet:?x", "--listen 的端口", false},
        {{"--listen", "nosuch.invalid:6881"}, "magnet:?x", "nosuch.invalid", false},
        {{"--listen", "192.0.2.1:6881"}, "magnet:?x", "--listen 的地址必须是本机的", false},
        {{"--swarm-timeout", "90000"}, "magnet:?x", "至多 86400（一天）的秒数: 90000", false},
        {{"--cacert", "/no/such.pem"}, "magnet:?x", "--cacert 的证书文件无法读取: /no/such.pem", false},
        {{"--cacert", out.str()}, "magnet:?x", "不是普通文件", false},
        {{"-o", "--help"}, "magnet:?x", "选项 -o 需要一个目录", false},
        {{"-q5"}, "magnet:?x", "未知选项: -5", false},  // bundled: -q and -5
        {{"--quiet=yes"}, "magnet:?x", "选项 --quiet 不带值", false},
        {{"--timeout", "-1"}, "magnet:?x", "至多 86400（一天）的秒数: -1", false},
        {{"/no/such/file"}, "", "/no/such/file", false},
        {{out.str()}, "", "无法读取 " + out.str() + ": 是一个文件夹", false},
    };
    // clang-format on
#ifdef _WIN32
    // The code page the test was started for (wine takes it from the locale).
    if (const char* expected = std::getenv("VELINDRA_EXPECT_ACP")) {
        EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
    }
#else
    cases.push_back({{"/dev/zero"}, "", "256 MiB", false});
    // The bound is for all inputs together: two sparse files of 200 MiB.
    testing::WriteFile(out / "half", "");
    std::filesystem::resize_file(out / "half", 200u << 20);
    cases.push_back({{out / "half", out / "half"}, "", "256 MiB", false});
    cases.push_back({{"-o", "x"}, "", "用法: velindra-cli", true});  // nothing but a terminal
#endif
    for (const auto& [args, input, error, terminal] : cases) {
        const CliRun run = RunCli(args, input, {.terminalInput = terminal});
        EXPECT_EQ(run.status, 2) << error;
        EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    EXPECT_FALSE(std::filesystem::exists("--help"));
    // In UTF-8 whatever the code page.
    EXPECT_TRUE(
        RunCli({"--help"}, "").out.starts_with("用法: velindra-cli [选项] [文件或磁力链接...]"));
    EXPECT_EQ(RunCli({"--version"}, "").out, "velindra-cli " + std::string(kVersion) + "\n");
}

// A cache that refused the run's first link and is up a moment later serves the links behind
// it: a link with nothing else left waits out the cache's short rest instead of failing, and
// with --retry a rest counts as a try, asked again after it.
TEST_F(CliTest, ACacheThatRefusedOnceIsAskedAgainOnceItIsBack) {
    Lines hashes;
    for (int i = 0; i < 30; ++i)
        hashes.push_back(Add("back" + std::to_string(i)));
    for (const Lines& extra : {Lines{"-j", "2"}, Lines{"-j", "4", "--retry", "3"}}) {
        const int port = testing::RefusingPort();
        httplib::Server late;
        late.Get(R"(/(\w+)\.torrent)", [&](const httplib::Request& q, httplib::Response& r) {
            r.set_content(torrents[q.matches[1]].body, "application/x-bittorrent");
        });
        asked = 0;
        std::atomic<bool> ran{false}, ended{false};
        // Up once the first link was refused by it and has asked the second cache.
        std::thread up([&] {
            while (asked == 0 && !ran)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!ran && late.bind_to_port("127.0.0.1", port))
                late.listen_after_bind();
            ended = true;
        });
        Lines args = {"-o", out.str(), "--no-swarm", "--mirror",
                      "http://127.0.0.1:" + std::to_string(port) + "/{hash}.torrent"};
        if (extra.size() == 2)
            args.insert(args.end(), {"--mirror", server.Url("/none/{first2}/{hash}.torrent")});
        else
            asked = 1;  // the only cache: up a moment after the run starts
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun run = RunCli(args, Links(hashes));
        ran = true;
        for (bool stopped = false; !ended;) {  // however far the server came
            if (!stopped && late.is_running()) {
                late.stop();
                stopped = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        up.join();
        // Without --retry, only the links that were refused themselves (at most one a worker)
        // fail, and say so; none because of what another link found.
        const bool retried = extra.size() > 2;
        EXPECT_EQ(run.status, retried ? 0 : 1) << extra.back() << run.err;
        EXPECT_GE(run.lines().size(), hashes.size() - (retried ? 0 : 2)) << run.err;
        EXPECT_EQ(run.err.find("未再询问"), std::string::npos) << run.err;
        for (const auto& e : std::filesystem::directory_iterator(out.path()))
            std::filesystem::remove(e.path());
    }
}

// With --no-clobber an existing file is never replaced: a run again leaves alone every link
// whose file holds its torrent (asking nobody, "kept", counted as saved), fetches the ones whose
// file is missing, and fails the ones whose file holds something else (another link's torrent,
// a file larger than any torrent), which stays as it was.
TEST_F(CliTest, NoClobberNeverReplacesAFile) {
    const std::string a = Add("a"), b = Add("b"), c = Add("c"), d = Add("d");
    const std::string links = Links({a, b, c, d});
    ASSERT_EQ(RunCli(Args(), links).status, 0);
    testing::WriteFile(out / "f1.torrent", torrents[c].body);  // another link's torrent
    std::filesystem::remove(PathFromUtf8(out / "f2.torrent"));
    std::filesystem::resize_file(PathFromUtf8(out / "f3.torrent"), 65u << 20);  // sparse
    asked = 0;
    const CliRun again = RunCli(Args({"-n", "--json"}), links);
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_EQ(asked, 1u);
    const Lines lines = again.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("\"source\":null,\"outcome\":\"kept\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"outcome\":\"failed\",\"reason\":\"未保存："), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("\"outcome\":\"saved\""), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("\"outcome\":\"failed\""), std::string::npos) << lines[3];
    EXPECT_EQ(testing::ReadFile(out / "f1.torrent"), torrents[c].body);
    EXPECT_EQ(std::filesystem::file_size(PathFromUtf8(out / "f3.torrent")), 65u << 20);
}

// The command line as curl and wget users expect it: options read as getopt reads them,
// --dry-run asking nobody, --retry past a busy server, -v
// saying each request (its credentials left out).
TEST_F(CliTest, TheCommandLineAsCurlAndWgetUsersExpectIt) {
    const std::string a = Add("a"), b = Add("b");
    const std::string links = Links({a, b});
    // After --, a file named like an option (here, in the folder the program starts in, named
    // after this run's own folder: other runs of the test start there too).
    const std::string dashed = "-" + testing::Utf8Path(out.path().filename());
    testing::WriteFile(dashed, links);
    for (const Lines& extra : {Lines{"-qn", "-j8"}, Lines{"-qj8"}, Lines{"--jobs=8", "-qnj", "2"},
                               Lines{"-q", "--", dashed}}) {
        const CliRun run = RunCli(Args(extra), extra.back() == dashed ? "" : links);
        EXPECT_EQ(run.status, 0) << extra.front() << run.err;
        EXPECT_EQ(run.lines().size(), 2u) << extra.front();
    }
    std::filesystem::remove(dashed);
    // A bare info-hash is its link, as an argument and as a line of input; an argument that
    // names a file is still the file (here one named after a hash, holding b's link; a torrent
    // of this run's own, as other runs of the test start in the same folder).
    const std::string c = Add("c" + testing::Utf8Path(out.path().filename())), d = Add("d");
    testing::WriteFile(c, Links({b}));
    const CliRun bare = RunCli(Args({"-q", "--name", "btih", a, c, "-"}), " " + d + "\t\r\n");
    std::filesystem::remove(c);
    EXPECT_EQ(bare.lines(), (Lines{testing::Join(out.str(), a + ".torrent"),
                                   testing::Join(out.str(), b + ".torrent"),
                                   testing::Join(out.str(), d + ".torrent")}))
        << bare.err;
    // -i names a file of links; -S keeps the failure lines that -q leaves out.
    testing::WriteFile(out / "in.txt", Links({a, std::string(40, 'E')}));
    const CliRun shown = RunCli(Args({"-qS", "-i", out / "in.txt"}), "");
    EXPECT_EQ(shown.lines().size(), 1u);
    ASSERT_EQ(shown.lines(true).size(), 1u) << shown.err;
    EXPECT_NE(shown.err.find("种子获取失败"), std::string::npos) << shown.err;
    // A private tracker's link is asked of no public cache, and -v says so; --public asks.
    const std::string passkey = "&tr=http%3A%2F%2F192.0.2.1%2Fannounce%2F0123456789abcdef0123";
    asked = 0;
    const CliRun secret = RunCli(Args({"-v"}), "magnet:?xt=urn:btih:" + a + passkey);
    EXPECT_EQ(asked, 0u);
    EXPECT_NE(secret.err.find("私有 tracker 的链接"), std::string::npos) << secret.err;
    EXPECT_EQ(RunCli(Args({"--public"}), "magnet:?xt=urn:btih:" + a + passkey).status, 0);
    EXPECT_EQ(asked, 1u);
    asked = 0;
    const CliRun dry = RunCli(Args({"--dry-run", "--json"}, "good", out / "dry"), links);
    EXPECT_EQ(dry.status, 0) << dry.err;
    ASSERT_EQ(dry.lines().size(), 2u);
    EXPECT_NE(dry.lines()[1].find("f1.torrent\",\"source\":null,\"outcome\":\"planned\""),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(asked, 0u);
    EXPECT_FALSE(std::filesystem::exists(out / "dry"));
    // Nor is anything made and removed in a folder that is there: its time stays.
    const auto before = std::filesystem::last_write_time(PathFromUtf8(out.str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RunCli(Args({"--dry-run"}, "good", out.str()), links).status, 0);
    EXPECT_EQ(std::filesystem::last_write_time(PathFromUtf8(out.str())), before);
    Lines args = Args({"--retry", "1", "-v"}, "busy", out / "busy");
    args[4].insert(std::string("http://").size(), "user:secret@");
    Start terminal;
    terminal.terminalError = true;
    const CliRun run = RunCli(args, links, terminal);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(asked, 4u);
    EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    const std::string asking =
        "[1/2] 镜像 1 " + args[4].substr(0, args[4].find("{first2}")).replace(7, 12, "");
    EXPECT_NE(run.err.find(asking), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("服务器返回错误 (HTTP 503)，0 字节"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("已保存，" + std::to_string(torrents[a].body.size()) + " 字节"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("（第 2 次）"), std::string::npos) << run.err;
}

// Chinese under a "zh" locale, English under any other (LC_ALL, then LC_MESSAGES, then LANG),
// every line in one language.
TEST_F(CliTest, SpeaksTheUsersLanguage) {
    const std::string e(40, 'E');
    struct Case {
        std::map<std::string, std::string> env;
        bool chinese;
    };
    const std::vector<Case> cases = {
        // LanguageTest reads the locales
        {{{"LANG", "en_US.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, true},
    };
    const std::string chinese =
        "velindra-cli: " + e + " (f0.torrent): 种子获取失败: 镜像 1 " + "服务器返回错误 (HTTP 404)";
    const std::string english = "velindra-cli: " + e + " (f0.torrent): no source had the " +
                                "torrent: mirror 1: the server answered with an error (HTTP " +
                                "status 404)";
    for (const Case& c : cases) {
        const CliRun run = RunCli(Args(), Links({e}), {.env = c.env});
        EXPECT_EQ(run.lines(true), Lines{c.chinese ? chinese : english});
        const std::string help = RunCli({"--help"}, "", {.env = c.env}).out;
        EXPECT_EQ(help.starts_with("用法:"), c.chinese) << help;
        // English help holds no Chinese at all (in UTF-8, every Chinese character starts so).
        EXPECT_EQ(help.find("\xE4") == std::string::npos &&
                      help.find("\xE5") == std::string::npos &&
                      help.find("\xE6") == std::string::npos,
                  !c.chinese);
        const CliRun usage = RunCli({"-j", "99"}, "", {.env = c.env});
        EXPECT_EQ(usage.lines(true).front(),
                  c.chinese ? "velindra-cli: --jobs 必须是 1 到 32 之间的整数"
                            : "velindra-cli: --jobs must be a whole number from 1 to 32");
    }
}

// For scripts: one JSON object per link on standard output, in input order, saved or not,
// and no failure lines (a refused link's object: ReportTest).
// ... and with --unordered, as each link ends.
TEST_F(CliTest, JsonGivesOneObjectPerLinkInInputOrder) {
    const std::string a = Add("a"), e(40, 'E');
    delays[a] = 300;  // finishes after the link behind it
    std::string path = out / "f0.torrent";
    for (size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2)
        path.insert(at, "\\");  // as JSON writes it
    const Lines expected = {
        "{\"position\":1,\"hash\":\"" + a + "\",\"name\":\"f0.torrent\",\"path\":\"" + path +
            "\",\"source\":\"mirror 1\",\"outcome\":\"saved\",\"reason\":null,\"torrent\":{"
            "\"name\":\"a\",\"size\":1001,\"files\":1,\"private\":false}}",
        "{\"position\":2,\"hash\":\"" + e +
            "\",\"name\":\"f1.torrent\",\"path\":null,\"source\":null,\"outcome\":"
            "\"failed\",\"reason\":\"种子获取失败: 镜像 1 服务器返回错误 (HTTP "
            "404)\",\"torrent\":null}"};
    for (const bool unordered : {false, true}) {
        const CliRun run = RunCli(
            Args(unordered ? Lines{"--json", "--unordered"} : Lines{"--json"}), Links({a, e}));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.lines(), unordered ? (Lines{expected[1], expected[0]}) : expected);
    }
}

// What a saved file holds and where it goes: --tracker after the link's own trackers, never in
// a private torrent; --name torrent after the torrent's own name (another torrent of the same
// name keeps its hash); -O FILE and -O - for a run of one link; a dead cache's reason in
// Chinese.
TEST_F(CliTest, TrackersNamesAndTheFileOfOneLink) {
    const std::string pub = Add("公开 pub"), secret = Add("secret", false, true);
    const std::string same = Add("same"), other = Add("same", true);
    const CliRun run = RunCli(Args({"--tracker", "udp://extra:1", "--tracker", "udp://extra:1",
                                    "--name", "torrent", "--json"}),
                              Links({pub, secret, same, other}));
    EXPECT_EQ(run.status, 0) << run.err;
    const Lines json = run.lines();
    ASSERT_EQ(json.size(), 4u);
    EXPECT_TRUE(json[0].ends_with(
        "\"torrent\":{\"name\":\"公开 pub\",\"size\":1010,\"files\":1,\"private\":false}}"))
        << json[0];
    EXPECT_NE(json[1].find("\"private\":true"), std::string::npos) << json[1];
    const std::string tracker = "l13:udp://extra:1e";
    const std::string saved = testing::ReadFile(out / "公开 pub.torrent");
    EXPECT_EQ(saved.find(tracker), saved.rfind(tracker));
    EXPECT_NE(saved.find(tracker), std::string::npos) << saved;
    EXPECT_EQ(testing::ReadFile(out / "secret.torrent"), torrents[secret].body);
    EXPECT_NE(json[2].find("\"name\":\"same.torrent\""), std::string::npos) << json[2];
    EXPECT_NE(json[3].find("\"name\":\"" + other + ".torrent\""), std::string::npos) << json[3];

    const std::string one = testing::Join(out / "one", "x.torrent");
    std::filesystem::create_directory(PathFromUtf8(out / "one"));
    EXPECT_EQ(RunCli(Args({"-O", one}), Links({pub})).status, 0);
    EXPECT_EQ(testing::ReadFile(one), torrents[pub].body);
    const CliRun piped = RunCli(Args({"-O", "-"}), Links({pub}));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, torrents[pub].body);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathFromUtf8(out / "one")), {}), 1);

    const CliRun dead =
        RunCli({"-o", out.str(), "--no-swarm", "--mirror", "http://127.0.0.1:9/{hash}.torrent"},
               Links({pub}));
    EXPECT_NE(dead.err.find("镜像 1 无法连接 (对方拒绝连接)"), std::string::npos) << dead.err;
}

#ifndef _WIN32
// On a terminal the progress line names the links in progress and the source each is asking,
// at once, and gives way at the end to the run's summary.
TEST_F(CliTest, TheProgressLineShowsWhatIsInProgressAndWhere) {
    const std::string a = Add("a");
    delays[a] = 1500;
    const CliRun run = RunCli(Args(), Links({a}), {.terminalError = true});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("[0/1] 1 个进行中: f0.torrent 镜像 1"), std::string::npos) << run.err;
    // The line is taken away, and the run's summary is the last thing said.
    EXPECT_NE(run.err.find("\r\033[K已保存 1 个，保留 0 个，失败 0 个，用时 "), std::string::npos)
        << run.err;
    EXPECT_TRUE(run.err.ends_with("秒\r\n")) << run.err;
}
#endif

#ifdef VELINDRA_NETWORK
// A seeder on 127.0.0.1 is the only peer, and the links name it with x.pe: with one worker,
// every link waits on the network at once, and the saved paths still come in input order.
TEST_F(CliTest, FallsBackToTheNetworkWhenEveryMirrorFails) {
    TempDir seeds;
    seeding::LoopbackSeeder seeder(seeds.path());
    Lines args = Args({"--no-dht", "--swarm-timeout", "5", "--allow-private-addresses", "-j", "1"},
                      "missing");
    args.erase(args.begin() + 2);  // --no-swarm
    std::string input, info;
    Lines expected;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "p" + std::to_string(i);
        input +=
            "magnet:?xt=urn:btih:" + seeder.Seed(name + ".bin", 16 * 1024, i ? nullptr : &info) +
            "&dn=" + name + (i ? "" : "&tr=http%3A%2F%2F127.0.0.1%3A9%2Fa") +
            "&x.pe=" + seeder.Peer() + "\n";
        expected.push_back(out / (name + ".torrent"));
        if (i == 2)  // a peer that refuses fails alone
            input += "magnet:?xt=urn:btih:" + std::string(40, 'e') +
                     "&x.pe=127.0.0.1:" + std::to_string(testing::RefusingPort()) + "\n";
    }
    const CliRun run = RunCli(args, input);
    EXPECT_EQ(run.status, 1) << run.err;
    ASSERT_EQ(run.lines(), expected) << run.err;
    const std::string body = testing::ReadFile(out / "p0.torrent");
    EXPECT_EQ(FindInfoDictionary(body).value_or(""), info);
    EXPECT_TRUE(body.starts_with("d8:announce20:http://127.0.0.1:9/a")) << body.substr(0, 40);
    EXPECT_NE(run.err.find("BitTorrent 网络 无法连接"), std::string::npos) << run.err;
}

#ifndef _WIN32
// Links waiting on the network hold no thread, and a thread the system refuses ends nothing:
// under a bound of a few threads (dash's "ulimit -p"; as another user, since root has none),
// every link of a live seeder still has its outcome in order, every saved file is reported,
// none is left half written, and the run never aborts.
TEST_F(CliTest, ThreadsRunningShortEndNothing) {
    TempDir seeds;
    seeding::LoopbackSeeder seeder(seeds.path());
    std::string input;
    for (int i = 0; i < 40; ++i) {
        input += "magnet:?xt=urn:btih:" + seeder.Seed("t" + std::to_string(i), 2048) + "&dn=t" +
                 std::to_string(i) + "&x.pe=" + seeder.Peer() + "\n";
    }
    std::filesystem::permissions(out.path(), std::filesystem::perms::all);
    Lines args = Args({"--no-dht", "--swarm-timeout", "5", "--allow-private-addresses", "--json"},
                      "missing");
    args.erase(args.begin() + 2);  // --no-swarm
    // Two threads: no network session can start, and each link says so. Six: the run needs no
    // more, however many links wait.
    for (const int threads : {2, 6}) {
        Start start;
        start.limits = "ulimit -p " + std::to_string(threads) + ";";
        if (geteuid() == 0)
            start.as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        const CliRun run = RunCli(args, input, start);
        std::set<std::string> reported;
        for (const std::string& line : run.lines()) {
            const size_t name = line.find("\"name\":\"") + 8;
            if (line.find("\"outcome\":\"saved\"") != std::string::npos)
                reported.insert(line.substr(name, line.find('"', name) - name));
        }
        EXPECT_EQ(run.status, threads > 2 ? 0 : 1) << threads << run.err;
        ASSERT_EQ(run.lines().size(), 40u) << threads << run.err;
        if (threads == 2) {
            EXPECT_NE(run.out.find("Resource temporarily unavailable"), std::string::npos);
        }
        for (const auto& e : std::filesystem::directory_iterator(out.path())) {
            const std::string name = testing::Utf8Path(e.path().filename());
            EXPECT_FALSE(IsTemporaryName(name)) << name;
            EXPECT_TRUE(reported.contains(name)) << threads << ": " << name;
            std::filesystem::remove(e.path());
        }
    }
}
#endif
#endif

#ifndef _WIN32
// A folder whose name is in another encoding (Latin-1 here) is printed as the bytes it has, so
// that a script finds the file; what could steer the terminal is still escaped.
TEST_F(CliTest, APathInAnotherEncodingIsPrintedAsItIs) {
    const std::string a = Add("a");
    const std::string folder = out / "\xe9t\xe9";
    const CliRun run = RunCli(Args({}, "good", folder), "magnet:?xt=urn:btih:" + a + "&dn=n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.lines(), Lines{folder + "/n.torrent"});
    EXPECT_EQ(testing::ReadFile(folder + "/n.torrent"), torrents[a].body);
}

// Cron jobs and service managers start programs with descriptors closed; whatever the program
// opens first then takes their numbers, and must never receive its messages. Saved paths that
// cannot be printed fail the run.
TEST_F(CliTest, ClosedStandardDescriptorsNeverReachTheSavedFiles) {
    Lines hashes;
    for (int i = 0; i < 8; ++i)
        hashes.push_back(Add("c" + std::to_string(i)));
    for (const std::string closed : {"1>&-", "2>&-", ">/dev/full"}) {
        const CliRun run =
            RunCli(Args({"-j", "8"}), Links(hashes) + "magnet:?xt=urn:btih:" + std::string(40, 'E'),
                   {.redirect = closed});
        EXPECT_EQ(run.status, 1) << closed;
        EXPECT_TRUE(closed != ">/dev/full" ||
                    run.err.find("无法写入标准输出") != std::string::npos);
        for (size_t i = 0; i < hashes.size(); ++i) {
            EXPECT_EQ(testing::ReadFile(out / ("f" + std::to_string(i) + ".torrent")),
                      torrents[hashes[i]].body)
                << "descriptor " << closed << ", file " << i;
        }
    }
}

#ifdef VELINDRA_NETWORK
// The network source's state file is read only when it is a regular file (through the reader
// the settings use, which the settings store's test puts through the other kinds): a FIFO in its
// place reads as no saved state, and the run neither hangs nor fails.
TEST_F(CliTest, AStateFileThatIsNoFileIsIgnored) {
    std::filesystem::create_directories(out / "cache/velindra");
    ASSERT_EQ(::mkfifo((out / "cache/velindra/swarm-state").c_str(), 0600), 0);
    Lines args = Args({"--listen", "127.0.0.1:0", "--dht-node", "127.0.0.1:9"});
    args.erase(std::find(args.begin(), args.end(), "--no-swarm"));
    const CliRun run =
        RunCli(args, Links({Add("state")}), {.env = {{"XDG_CACHE_HOME", out / "cache"}}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.lines(), Lines{out / "f0.torrent"});
}
#endif

TEST_F(CliTest, SignalsEndTheRunWithTheShellsStatusAndNoTemporaryFile) {
    for (auto [signal, status] : {std::pair{SIGINT, 130}, {SIGHUP, 129}, {SIGTERM, 143}}) {
        const CliRun run =
            RunCli(Args({}, "stall"), Links({Add("s")}), {.signal = signal, .asked = &asked});
        EXPECT_EQ(run.status, status) << signal;
        EXPECT_TRUE(out.Entries().empty()) << signal;
        EXPECT_EQ(run.lines(true), Lines{"velindra-cli: 已中断：1 个未完成"}) << signal;
    }
}

#endif

// A folder that cannot be made, a folder where the file should go, and a folder that takes
// no files fail before anything is asked.
TEST_F(CliTest, PlacesThatCannotTakeTheFileFailAtOnce) {
    testing::WriteFile(out / "file", "");
    std::filesystem::create_directory(PathFromUtf8(out / "f0.torrent"));
    std::filesystem::create_directory(PathFromUtf8(out / "ro"));
    std::filesystem::permissions(PathFromUtf8(out / "ro"), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
    Lines folders = {testing::Join(out / "file", "sub"), out.str()};
#ifdef _WIN32
    // A folder's read-only attribute only marks it as customised in Explorer: it takes files.
    EXPECT_EQ(RunCli(Args({}, "good", out / "ro"), Links({Add("a")})).status, 0);
    asked = 0;
#else
    folders.push_back(geteuid() == 0 ? "/proc/self" : out / "ro");   // root writes anywhere else
#endif
    // A folder that takes no file at all is refused before anything is asked, as curl and wget
    // do; one that takes files but not this one's name fails the link.
    for (const auto& folder : folders) {
        const CliRun run = RunCli(Args({}, "good", folder), Links({Add("a")}));
        const bool takesFiles = folder == out.str();
        EXPECT_EQ(run.status, takesFiles ? 1 : 2);
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(run.err.find(takesFiles ? "无法写入 " + testing::Join(folder, "f0.torrent")
                                          : "无法写入目录 " + folder),
                  std::string::npos)
            << run.err;
    }
#ifndef _WIN32
    // A folder to be made under one the user may not write is refused with that reason, and
    // names the folder that could not be made.
    std::filesystem::permissions(out.path(), std::filesystem::perms::all);
    Start user;
    if (geteuid() == 0)
        user.as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const CliRun denied = RunCli(Args({}, "good", out / "ro/new/deeper"), Links({Add("a")}), user);
    EXPECT_EQ(denied.status, 2);
    EXPECT_NE(denied.err.find("无法写入目录 " + out / "ro/new: 没有权限"), std::string::npos)
        << denied.err;
#endif
    EXPECT_EQ(asked, 0u);
}

#ifndef _WIN32
// A certificate authority made for the test, and a server certificate for 127.0.0.1 signed by
// it: the mirror is trusted only when the program is told about the authority.
TEST_F(CliTest, HttpsMirrorsAreCheckedAgainstTheTrustStoreGiven) {
    TempDir pki;
    const std::string req = "openssl req -newkey rsa:2048 -nodes -days 2 ";
    const std::string make =
        req + "-x509 -keyout ca.key -out ca.pem -subj /CN=ca && " + req +
        "-keyout key.pem -out req.csr -subj /CN=127.0.0.1 && echo subjectAltName=IP:127.0.0.1 >ext"
        " && openssl x509 -req -in req.csr -CA ca.pem -CAkey ca.key -days 2 -extfile ext -out "
        "cert.pem && mkdir certs && cp ca.pem certs && openssl rehash certs";
    ASSERT_EQ(std::system(("cd " + pki.str() + " && (" + make + ") >/dev/null 2>&1").c_str()), 0);
    httplib::SSLServer tls((pki / "cert.pem").c_str(), (pki / "key.pem").c_str());
    const std::string a = Add("tls");
    tls.Get(".*", [&](const httplib::Request&, httplib::Response& r) {
        r.set_content(torrents[a].body, "application/x-bittorrent");
    });
    const std::string mirror =
        "https://127.0.0.1:" + std::to_string(tls.bind_to_any_port("127.0.0.1")) + "/{hash}";
    std::thread serving([&] { tls.listen_after_bind(); });
    // clang-format off
    const std::vector<std::tuple<std::string, std::string, std::string, int>> cases = {
        {"", "", "", 1}, {"--cacert", "", pki / "ca.pem", 0}, {"", "CURL_CA_BUNDLE", pki / "ca.pem", 0},
        {"", "SSL_CERT_FILE", pki / "ca.pem", 0}, {"", "SSL_CERT_DIR", pki / "certs", 0}};
    // clang-format on
    for (const auto& [option, variable, value, status] : cases) {
        Lines args = {"-o", out.str(), "--no-swarm", "--mirror", mirror};
        if (!option.empty())
            args.insert(args.end(), {option, value});
        std::map<std::string, std::string> env = {
            {"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}};
        if (!variable.empty())
            env[variable] = value;
        EXPECT_EQ(RunCli(args, Links({a}), {.env = env}).status, status) << variable;
    }
    tls.stop();
    serving.join();
}
#endif

// velindra-cli left running as a service runs it (the watch, the server), its standard output
// in "events" and its error in "log" of `out`, until it is stopped: by SIGTERM, or on Windows
// ended outright (there is no console under the test to send it Ctrl-C through).
class Running {
  public:
    Running(const Lines& args, const std::map<std::string, std::string>& env, const TempDir& out)
        : out_(out) {
        std::string command = Quote(testing::ProgramPath(VELINDRA_CLI_PATH));
        for (const std::string& arg : args)
            command += " " + Quote(arg);
        for (const char* name : {"status", "log", "events", "pid"})
            testing::WriteFile(out / name, "");  // nothing of an earlier one's
#ifdef _WIN32
        testing::ScopedVariables scoped(env);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const auto open = [&](const wchar_t* path, DWORD access, DWORD how) {
            return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               &inherit, how, FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
        startup.hStdOutput = open(Utf16(out / "events").c_str(), GENERIC_WRITE, CREATE_ALWAYS);
        startup.hStdError = open(Utf16(out / "log").c_str(), GENERIC_WRITE, CREATE_ALWAYS);
        std::wstring line = Utf16(command);
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &process));
        for (const HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
            CloseHandle(h);
        CloseHandle(process.hThread);
        process_ = process.hProcess;
#else
        command = "exec " + command;
        for (const auto& [name, value] : env)
            command = name + "=" + Quote(value) + " " + command;
        std::system(("(" + command + " >" + Quote(out / "events") + " 2>" + Quote(out / "log") +
                     " & echo $! >" + Quote(out / "pid") + "; wait $!; echo $? >" +
                     Quote(out / "status") + ") &")
                        .c_str());
#endif
    }
    ~Running() {
        Stop();
    }

    // Whether `done` came true within 20 s.
    static bool Until(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    }
    std::string Log() const {
        return testing::ReadFile(out_ / "log");
    }
    std::string Events() const {
        return testing::ReadFile(out_ / "events");
    }

    // Its exit status once stopped ("143\n" for SIGTERM); empty on Windows.
    std::string Stop() {
#ifdef _WIN32
        if (process_) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 10000);
            CloseHandle(process_);
            process_ = nullptr;
        }
        return {};
#else
        std::string pid;
        Until([&] { return !(pid = testing::ReadFile(out_ / "pid")).empty(); });
        if (!stopped_ && !pid.empty())
            kill(std::stoi(pid), SIGTERM);
        stopped_ = true;
        Until([&] { return !testing::ReadFile(out_ / "status").empty(); });
        return testing::ReadFile(out_ / "status");
#endif
    }

  private:
    const TempDir& out_;
#ifdef _WIN32
    HANDLE process_ = nullptr;
#else
    bool stopped_ = false;
#endif
};

// velindra-cli --watch as a service runs it: files there at the start and moved in later are
// converted and removed; a link no source has yet keeps its file and is asked again when its
// wait is over (after a restart too), while the file's saved link is not asked again; a file
// without links, one too large, and what is no regular file are dealt with without stopping
// the watch; SIGTERM ends it with nothing half-done.
TEST_F(CliTest, TheWatchConvertsTheFolderAndIsPatientWithRareLinks) {
    const std::string good = Add("good"), later = Add("later"), rare = Add("rare"), gone(40, 'C');
    const testing::Torrent rareTorrent = torrents[rare];
    torrents.erase(rare);  // no source has it yet
    const std::string folder = out / "in", saved = out / "saved", state = out / "state";
    for (const std::string& made : {folder, saved, folder + "/dir.magnet"})
        std::filesystem::create_directories(PathFromUtf8(made));
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    const auto drop = [&](const std::string& name, const std::string& text) {
        testing::WriteFile(folder + "/" + name, text);
        std::filesystem::last_write_time(folder + "/" + name, old);
    };
    drop("one.magnet", "magnet:?xt=urn:btih:" + good + "&dn=good\n" + rare + "\n");
    drop("EMPTY.MAGNET", "no links\n");
    testing::WriteFile(folder + "/big.magnet", "");
    std::filesystem::resize_file(folder + "/big.magnet", 2u << 20);
    std::filesystem::last_write_time(folder + "/big.magnet", old);
    drop("notes.txt", "magnet:?xt=urn:btih:" + gone);
#ifndef _WIN32
    ASSERT_EQ(mkfifo((folder + "/fifo.magnet").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder + "/link.magnet");
#endif
#ifdef _WIN32
    const std::map<std::string, std::string> env = {{"LANG", "en_US.UTF-8"},
                                                    {"LOCALAPPDATA", state}};
    const std::string stateFolder = state + "/Velindra";
#else
    const std::map<std::string, std::string> env = {
        {"LANG", "en_US.UTF-8"}, {"XDG_STATE_HOME", state}, {"XDG_CACHE_HOME", out / "cache"}};
    const std::string stateFolder = state + "/velindra";
#endif
    const auto watch = [&](const std::function<bool()>& until) {
        Running watching(Args({"--watch", folder, "--json"}, "good", saved), env, out);
        EXPECT_TRUE(Running::Until(until)) << watching.Log() << watching.Events() << [&] {
            std::string names;
            for (const auto& e : std::filesystem::directory_iterator(PathFromUtf8(folder)))
                names += testing::Utf8Path(e.path().filename()) + " ";
            return names;
        }();
#ifndef _WIN32
        EXPECT_EQ(watching.Stop(), "143\n");
#endif
        watching.Stop();
        return watching.Log();
    };
    const auto in = [&](const std::string& name) {
        return std::filesystem::exists(
            std::filesystem::symlink_status(PathFromUtf8(folder + "/" + name)));
    };
    std::string log = watch([&] {
        if (!in("one.magnet") || !in("EMPTY.MAGNET.failed") || !in("big.magnet.failed"))
            return false;
        if (!in("later.magnet") &&
            !std::filesystem::exists(PathFromUtf8(saved + "/later.torrent"))) {
            testing::WriteFile(out / "later.magnet", "magnet:?xt=urn:btih:" + later + "&dn=later");
            std::filesystem::rename(PathFromUtf8(out / "later.magnet"),
                                    PathFromUtf8(folder + "/later.magnet"));  // moved in
        }
        return std::filesystem::exists(PathFromUtf8(saved + "/later.torrent")) &&
               !in("later.magnet") &&
               testing::ReadFile(out / "events").find("\"waiting\"") != std::string::npos;
    });
    EXPECT_EQ(testing::ReadFile(saved + "/good.torrent"), torrents[good].body);
    for (const char* said : {"EMPTY.MAGNET: given up, renamed EMPTY.MAGNET.failed: no links",
                             "big.magnet: given up, renamed big.magnet.failed: larger than 1 MiB",
#ifndef _WIN32
                             "fifo.magnet: not a regular file, passed over",
                             "link.magnet: not a regular file, passed over",
#endif
                             "dir.magnet: not a regular file, passed over"})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    const std::string events = testing::ReadFile(out / "events");
    EXPECT_NE(events.find("{\"event\":\"waiting\",\"file\":\"one.magnet\",\"again\":\""),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("\"hash\":\"" + rare + "\""), std::string::npos) << events;
    EXPECT_TRUE(in("notes.txt"));
    EXPECT_EQ(asked, 3u);

    // The rare link's wait is over (the state says so), another file's link has waited a week:
    // after a restart the rare link is asked and saved, the good one not asked again.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(PathFromUtf8(stateFolder)))
        if (testing::Utf8Path(e.path().filename()).starts_with("watch-"))
            files.push_back(testing::Utf8Path(e.path()));
    ASSERT_EQ(files.size(), 1u);
    std::string text = testing::ReadFile(files[0]);
    EXPECT_NE(text.find("saved " + good + "\tone.magnet\n"), std::string::npos) << text;
    const std::string week = std::to_string(std::time(nullptr) - 8 * 86400);
    text = "wait " + rare + " 1 1 1\nsaved " + good + "\tone.magnet\nwait " + gone + " " + week +
           " 9 1\n";
    testing::WriteFile(files[0], text);
    drop("gone.magnet", "magnet:?xt=urn:btih:" + gone);
    drop("again.magnet", "magnet:?xt=urn:btih:" + good + "&dn=again");  // kept in the store
    {
        std::lock_guard<std::mutex> guard(busyLock);
        torrents[rare] = rareTorrent;
    }
    log =
        watch([&] { return !in("one.magnet") && !in("again.magnet") && in("gone.magnet.failed"); });
    EXPECT_EQ(testing::ReadFile(saved + "/" + rare + ".torrent"), rareTorrent.body);
    EXPECT_EQ(testing::ReadFile(saved + "/again.torrent"), torrents[good].body);
    EXPECT_NE(testing::ReadFile(out / "events").find("\"source\":\"store\""), std::string::npos);
    EXPECT_NE(log.find("gone.magnet: given up, renamed gone.magnet.failed: "), std::string::npos)
        << log;
    EXPECT_NE(
        testing::ReadFile(out / "events").find("{\"event\":\"given up\",\"file\":\"gone.magnet\""),
        std::string::npos);
    EXPECT_EQ(asked, 5u);
}

// velindra-cli --serve answers as a torrent cache does: the torrent with its type and name, a
// stored torrent at once, one look-up for requests of one hash at the same time, 404 with the
// reasons, 400, 405, 403 for another Host, 401 without the token; the token never in the log.
TEST_F(CliTest, TheServerAnswersAsATorrentCache) {
    const std::string a = Add("served"), b = Add("shared"), e(40, 'E');
    delays[b] = 300;
    const auto Encoded = [](const std::string& text) {
        std::string encoded;
        for (const unsigned char c : text) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : escape;
        }
        return encoded;
    };
#ifdef _WIN32
    const std::map<std::string, std::string> env = {{"LANG", "en_US.UTF-8"},
                                                    {"LOCALAPPDATA", out / "cache"}};
#else
    const std::map<std::string, std::string> env = {{"LANG", "en_US.UTF-8"},
                                                    {"XDG_CACHE_HOME", out / "cache"}};
#endif
    const auto serve = [&](const Lines& extra,
                           const std::function<void(httplib::Client&, int)>& ask) {
        Running serving(Args(extra), env, out);
        std::string log;
        Running::Until([&] { return (log = serving.Log()).find("serving ") != std::string::npos; });
        const size_t port = log.find("127.0.0.1:");
        ASSERT_NE(port, std::string::npos) << log;
        httplib::Client client("127.0.0.1", std::stoi(log.substr(port + 10)));
        ask(client, std::stoi(log.substr(port + 10)));
#ifndef _WIN32
        EXPECT_EQ(serving.Stop(), "143\n");
#endif
    };
    serve({"--serve", "0"}, [&](httplib::Client& client, int port) {
        // A client that sends half a request and then nothing is dropped after a bound, while
        // the others are answered.
        std::thread slow([port] {
            const socket_t fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(port));
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::send(fd, "GET /torrent/", 13, 0);
            const auto began = std::chrono::steady_clock::now();
            char byte;
            EXPECT_LE(::recv(fd, &byte, 1, 0), 0);  // closed, with no answer
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
            httplib::detail::close_socket(fd);
        });
        httplib::Headers many;
        for (int i = 0; i < 24; ++i)
            many.emplace("X-Filler-" + std::to_string(i), std::string(1000, 'x'));
        EXPECT_EQ(client.Get("/torrent/" + a + ".torrent", many)->status, 431);
        EXPECT_EQ(client.Get("/torrent/" + std::string(9000, 'a') + ".torrent")->status, 414);
        auto got = client.Get("/torrent/" + a + ".torrent");
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->body, torrents[a].body);
        EXPECT_EQ(got->get_header_value("Content-Type"), "application/x-bittorrent");
        std::string lower = a;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(client.Get("/torrent/" + lower + ".torrent")->body, torrents[a].body);
        EXPECT_EQ(asked, 1u);  // the second from the store
        std::vector<std::thread> clients;
        std::atomic<int> served{0};
        for (int i = 0; i < 8; ++i)
            clients.emplace_back([&] {
                httplib::Client mine("127.0.0.1", port);
                const auto r = mine.Get("/torrent?magnet=" +
                                        Encoded("magnet:?xt=urn:btih:" + b + "&dn=共享 shared"));
                served +=
                    r && r->status == 200 && r->body == torrents[b].body &&
                    r->get_header_value("Content-Disposition").find("UTF-8''共享 shared.torrent") !=
                        std::string::npos;
            });
        for (std::thread& c : clients)
            c.join();
        EXPECT_EQ(served, 8);
        EXPECT_EQ(asked, 2u);  // one look-up for all eight
        got = client.Get("/torrent/" + e + ".torrent");
        EXPECT_EQ(got->status, 404);
        EXPECT_NE(got->body.find("mirror 1: the server answered with an error (HTTP status 404)"),
                  std::string::npos)
            << got->body;
        EXPECT_EQ(client.Get("/torrent/xyz.torrent")->status, 400);
        EXPECT_EQ(client.Get("/torrent?magnet=magnet%3A%3Fdn%3Dx")->status, 400);
        EXPECT_EQ(client.Post("/torrent/" + a + ".torrent", "x", "text/plain")->status, 405);
        EXPECT_EQ(client.Get("/torrent/" + a + ".torrent", {{"Host", "evil.example"}})->status,
                  403);
        EXPECT_EQ(client.Head("/torrent/" + a + ".torrent")->status, 200);
        slow.join();
    });
    serve({"--serve", "127.0.0.1:0", "--token", "s3cret"}, [&](httplib::Client& client, int) {
        const std::string path = "/torrent/" + a + ".torrent";
        EXPECT_EQ(client.Get(path)->status, 401);
        EXPECT_EQ(client.Get(path + "?token=wrong")->status, 401);
        EXPECT_EQ(client.Get(path + "?token=s3cret")->status, 200);
        EXPECT_EQ(client.Get(path, {{"Authorization", "Bearer s3cret"}})->body, torrents[a].body);
    });
    const std::string log = testing::ReadFile(out / "log");
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_NE(log.find("GET " + a + " 200 store "), std::string::npos) << log;
}

}  // namespace
}  // namespace velindra
