// The real downloader against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/file_names.h"
#include "core/mirrors.h"
#include "platform/addresses.h"
#include "platform/atomic_file.h"
#include "platform/committer.h"
#include "platform/curl_downloader.h"
#include "platform/digests.h"
#include "platform/retry_wait.h"
#include "platform/url.h"
#include "tests/test_support.h"

namespace velindra {
namespace {

using testing::MakeTorrent;
using testing::TempDir;
using testing::Utf8Path;
using Clock = std::chrono::steady_clock;

std::string Deflate(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), data.size(), Z_BEST_COMPRESSION);
    return out.substr(0, size);
}

class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ClearProxies();
        auto& s = server.server;
        const auto serve = [&s](const std::string& path, std::string body, bool deflated = false) {
            s.Get(path, [body, deflated](const httplib::Request&, httplib::Response& r) {
                if (deflated)
                    r.set_header("Content-Encoding", "deflate");
                r.set_content(body, "application/x-bittorrent");
            });
        };
        serve("/ok", good.body);
        serve("/deflate", Deflate(good.body), true);
        serve("/other", MakeTorrent("another").body);
        serve("/html", "<html><body>Not here</body></html>");
        serve("/big", std::string(200 * 1024, 'd'));
        serve("/bomb", Deflate(std::string(4 << 20, 'd')), true);
        s.Get(R"(/status/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
            r.status = std::stoi(q.matches[1]);
        });
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
            const int left = std::stoi(q.matches[1]);
            r.set_redirect(left == 0 ? "/ok" : "/hop/" + std::to_string(left - 1));
        });
        s.Get(R"(/to/(.*))", [](const httplib::Request& q, httplib::Response& r) {
            r.set_redirect(q.matches[1]);
        });
        s.Get(R"(/count/.*)", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> guard(lock);
            portOf[q.path] = q.remote_port;
            r.set_content(good.body, "application/x-bittorrent");
        });
        // Bodies that come slowly: a byte per 200 ms, or half and then nothing until the end.
        s.Get("/(trickle|stall)", [this](const httplib::Request& q, httplib::Response& r) {
            const bool trickle = q.matches[1] == "trickle";
            r.set_content_provider(
                good.body.size(), "application/x-bittorrent",
                [this, trickle](size_t offset, size_t, httplib::DataSink& sink) {
                    if (trickle)
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    if (trickle || offset == 0)
                        return !stopping && sink.write(good.body.data() + offset,
                                                       trickle ? 1 : good.body.size() / 2);
                    for (int i = 0; i < 100 && !stopping; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return false;
                });
        });
        s.set_keep_alive_max_count(1000);
        server.Start();
    }
    void TearDown() override {
        stopping = true;
        // Whatever happened, no temporary file is left in the folder.
        for (const auto& name : dir.Entries())
            EXPECT_FALSE(name.ends_with(".part")) << "temporary file left: " << name;
    }

    // Fetches and, when the file came, puts it in its place as a committer would.
    FetchResult Get(const std::string& url, const std::string& dest, Downloader* d = nullptr,
                    const std::string& hash = "", const std::atomic<bool>* cancel = nullptr,
                    bool linkAddress = false) {
        FetchRequest r;
        r.url = url.starts_with("/") ? server.Url(url) : url;
        r.destination = dest;
        r.hashes = *ReadLinkHashes(hash.empty() ? good.hash : hash, "");
        r.cancel = cancel;
        r.source = linkAddress ? SourceKind::LinkAddress : SourceKind::Mirror;
        return testing::Committed((d ? *d : downloader).Fetch(r));
    }

    testing::Torrent good = MakeTorrent("good");
    testing::LoopbackServer server;
    TempDir dir;
    std::mutex lock;
    std::map<std::string, int> portOf;  // path -> the client's port
    std::atomic<bool> stopping{false};
    CurlDownloader downloader{DownloadLimits{2000, 1000, 64 * 1024, 5, 2500}};
};

// The file replaces the one there before and keeps its permissions. (The hash's written forms
// are the link parser's: velindra-cli's tests fetch by a lower-case base-32 one.)
TEST_F(DownloadTest, SavesTheTorrentWhateverFormTheBodyCameIn) {
    const std::string dest = dir / "h.torrent";
    const auto mine = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    for (const char* path : {"/ok", "/deflate", "/hop/4"}) {
        testing::WriteFile(dest, "OLD");
        std::filesystem::permissions(dest, mine);
        const FetchResult result = Get(path, dest);
        EXPECT_TRUE(result.ok()) << path << ": " << result.detail;
        EXPECT_EQ(testing::ReadFile(dest), good.body) << path;
#ifndef _WIN32  // Windows files have no permission bits to keep
        EXPECT_EQ(std::filesystem::status(dest).permissions() & std::filesystem::perms::all, mine);
#endif
    }
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"h.torrent"});
}

// Every hash a link has is checked with the system's digests: the v1 hash by SHA-1, the v2
// hash by SHA-256 when the link has no v1 hash or the torrent carries v2 fields.
TEST(TorrentCheckTest, V1V2AndHybridHashesAreEachChecked) {
    const testing::Torrent v1 = MakeTorrent("one"), v2 = MakeTorrent("two", true);
    const testing::Torrent other = MakeTorrent("other", true);
    using E = FetchError;
    // clang-format off
    const std::vector<std::tuple<std::string, std::string, std::string, E>> cases = {
        {v1.body, v1.hash, "", E::None}, {v2.body, "", v2.v2hash, E::None},
        {v2.body, "", other.v2hash, E::WrongTorrent}, {v2.body, v2.hash, v2.v2hash, E::None},
        {v2.body, v2.hash, other.v2hash, E::WrongTorrent},
        {v1.body, v1.hash, other.v2hash, E::None},  // no v2 fields: the v1 hash vouches
        {v1.body, "", "", E::InvalidHash}, {v2.body, "", "zz", E::InvalidHash},
    };
    // clang-format on
    for (const auto& [body, v1hash, v2hash, expected] : cases)
        EXPECT_EQ(CheckTorrent(body, ReadLinkHashes(v1hash, v2hash).value_or(LinkHashes{}),
                               kSystemDigests),
                  expected)
            << v1hash << " " << v2hash;
}

TEST_F(DownloadTest, EveryFailureLeavesAnExistingFileUntouched) {
    // clang-format off
    const std::vector<std::pair<std::string, FetchError>> cases = {
        {"/status/404", FetchError::HttpStatus}, {"/status/500", FetchError::HttpStatus},
        {"/html", FetchError::NotATorrent}, {"/other", FetchError::WrongTorrent},
        {"/hop/5", FetchError::Redirect},
        {"/to/file:///etc/passwd", FetchError::Redirect},
        {"/to/ftp://127.0.0.1/x.torrent", FetchError::Redirect},
        {"/big", FetchError::TooLarge}, {"/bomb", FetchError::TooLarge},
        {"/stall", FetchError::Timeout},
        {"/trickle", FetchError::Timeout},  // only the overall deadline ends it
        {"http://127.0.0.1:" + std::to_string(testing::RefusingPort()), FetchError::NoConnection},
    };
    // clang-format on
    const std::string dest = dir / "keep.torrent";
    testing::WriteFile(dest, "OLD");
    for (const auto& [url, error] : cases) {
        const auto started = Clock::now();
        const auto result = Get(url, dest);
        EXPECT_EQ(result.error, error) << url << ": " << result.detail;
        EXPECT_FALSE(result.detail.empty()) << url;
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10)) << url;
        EXPECT_EQ(testing::ReadFile(dest), "OLD") << url;
    }
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"keep.torrent"});
}

// A cache that could not be reached is left alone for a moment: the links right behind it are
// told so at once, and it is asked again once the moment has passed. Another downloader
// (another run) asks it at once.
TEST_F(DownloadTest, ACacheThatCouldNotBeReachedIsLeftAloneForAMoment) {
    const int port = testing::RefusingPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x.torrent";
    const FetchResult refused = Get(url, dir / "x.torrent");
    const auto failed = Clock::now();
    ASSERT_EQ(refused.error, FetchError::NoConnection) << refused.detail;
    testing::CountingListener listener(port);  // it is up now
    ASSERT_EQ(listener.port(), port);
    const FetchResult again = Get(url, dir / "y.torrent");
    if (Clock::now() - failed < RetryWait::kFirstWait) {
        EXPECT_EQ(again.error, FetchError::NotAskedAgain);
        EXPECT_EQ(again.detail.substr(0, 2), "0.");
        EXPECT_EQ(listener.connections(), 0);
    }
    CurlDownloader another;
    EXPECT_NE(Get(url, dir / "z.torrent", &another).error, FetchError::NoConnection);
    EXPECT_EQ(listener.connections(), 1);
    std::this_thread::sleep_until(failed + RetryWait::kFirstWait + std::chrono::milliseconds(50));
    EXPECT_NE(Get(url, dir / "w.torrent").error, FetchError::NotAskedAgain);
    EXPECT_EQ(listener.connections(), 2);
}

// A missing folder fails before anything is asked. A folder that appears where the file should
// go during the transfer fails the rename at once: only a file that another program holds for
// a moment is worth waiting for.
TEST_F(DownloadTest, UnwritableDestinationFailsWithoutWaiting) {
    EXPECT_EQ(Get("/count/never", dir / "missing/x.torrent").error, FetchError::CannotWrite);
    EXPECT_EQ(portOf.count("/count/never"), 0u);
    AtomicFile late(dir / "late.torrent");
    ASSERT_TRUE(late.Open().ok());
    std::filesystem::create_directory(dir / "late.torrent");
    const auto started = Clock::now();
    EXPECT_EQ(late.Commit("data").error, FetchError::CannotWrite);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(500));
}

// Workers saving into one file at once never mix their bodies. A downloader reuses its
// connection, but never one that has just failed; a cancel stops a stalled transfer at once.
TEST_F(DownloadTest, ParallelTransfersNeverMixAndCancelledConnectionsAreNotReused) {
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 5; ++i) {
                const auto result = Get("/count/" + std::to_string(w * 10 + i), dir / "same");
                EXPECT_TRUE(result.ok()) << result.detail;
            }
        });
    }
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(testing::ReadFile(dir / "same"), good.body);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"same"});

    CurlDownloader one{DownloadLimits{2000, 60000, 1 << 20, 5}};  // patient with stalls
    ASSERT_TRUE(Get("/count/a", dir / "one.torrent", &one).ok());
    ASSERT_TRUE(Get("/count/b", dir / "one.torrent", &one).ok());
    EXPECT_EQ(portOf["/count/a"], portOf["/count/b"]);
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto started = Clock::now();
    EXPECT_EQ(Get("/stall", dir / "c.torrent", &one, "", &cancel).error, FetchError::Cancelled);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    canceller.join();
    ASSERT_TRUE(Get("/count/c", dir / "one.torrent", &one).ok());
    EXPECT_NE(portOf["/count/c"], portOf["/count/b"]);
}

// A proxy is used as libcurl would use it from the environment, no_proxy included; a link's own
// address that no_proxy sends direct is watched as it connects, so a name that leads to this
// machine is not asked, and neither is the proxy.
TEST_F(DownloadTest, ALinksAddressExemptFromTheProxyIsStillWatched) {
    // clang-format off
    const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases = {
        // url, http_proxy, no_proxy, proxied
        {"http://a.test/x", "", "", false},
        {"http://a.test/x", "http://p:3128", "", true},
        {"https://a.test/x", "http://p:3128", "", false},  // http_proxy is for http only
        {"http://a.test/x", "http://p:3128", "*", false},
        {"http://exempt.rebind.test/", "http://p:3128", ".rebind.test", false},
        {"http://EXEMPT.Rebind.Test./", "http://p:3128", "rebind.test", false},
        {"http://notrebind.test/", "http://p:3128", "rebind.test", true},
        {"http://10.1.2.3/", "http://p:3128", "localhost,10.0.0.0/8", false},
        {"http://11.1.2.3/", "http://p:3128", "localhost, 10.0.0.0/8", true},
        {"http://[::1]:8/", "http://p:3128", "::1", false},
    };
    // clang-format on
    for (const auto& [url, proxy, exempt, proxied] : cases) {
        testing::SetVariable("http_proxy", proxy);
        testing::SetVariable("no_proxy", exempt);
        EXPECT_EQ(ProxyFor(url).has_value(), proxied) << url << " " << exempt;
    }
    testing::LoopbackServer proxy;
    std::atomic<int> proxied{0};
    proxy.server.Get(".*", [&](const httplib::Request&, httplib::Response& r) {
        ++proxied;
        r.set_content(good.body, "application/x-bittorrent");
    });
    proxy.Start();
    testing::SetVariable("http_proxy", proxy.Url(""));
    testing::SetVariable("no_proxy", "localhost");
    const std::string port = server.Url("").substr(server.Url("").rfind(':') + 1);
    const FetchResult refused =
        Get("http://localhost:" + port + "/count/x", dir / "x.torrent", nullptr, "", nullptr, true);
    EXPECT_EQ(refused.error, FetchError::PrivateAddress) << refused.detail;
    EXPECT_EQ(proxied, 0);
    EXPECT_TRUE(portOf.empty());
    testing::ClearProxies();
}

// Every spelling of an address is read as the address it is, and only the public internet
// counts as public; IPv4 inside IPv6 counts as itself. Names are no addresses.
TEST(AddressTest, SpellingsAndRanges) {
    // clang-format off
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"127.0.0.1", "127.0.0.1", false}, {"2130706433", "127.0.0.1", false},
        {"0x7f000001", "127.0.0.1", false}, {"0177.0.0.1", "127.0.0.1", false},
        {"127.1", "127.0.0.1", false}, {"127.0.0.1.", "127.0.0.1", false},
        {"169.254.169.254", "169.254.169.254", false}, {"10.1.2.3", "10.1.2.3", false},
        {"172.31.0.1", "172.31.0.1", false}, {"192.168.1.1", "192.168.1.1", false},
        {"100.64.0.1", "100.64.0.1", false}, {"0.0.0.0", "0.0.0.0", false},
        {"224.0.0.1", "224.0.0.1", false}, {"255.255.255.255", "255.255.255.255", false},
        {"172.32.0.1", "172.32.0.1", true}, {"8.8.8.8", "8.8.8.8", true},
        {"[::1]", "0:0:0:0:0:0:0:1", false}, {"::", "0:0:0:0:0:0:0:0", false},
        {"[::ffff:127.0.0.1]", "0:0:0:0:0:ffff:7f00:1", false},
        {"::ffff:8.8.8.8", "0:0:0:0:0:ffff:808:808", true},
        {"64:ff9b::a00:1", "64:ff9b:0:0:0:0:a00:1", false},
        {"2002:c0a8:101::1", "2002:c0a8:101:0:0:0:0:1", false},
        {"fe80::1%eth0", "fe80:0:0:0:0:0:0:1", false},
        {"fd12:3456::1", "fd12:3456:0:0:0:0:0:1", false},
        {"2001:db8::1", "2001:db8:0:0:0:0:0:1", false},
        {"2a00:1450::200e", "2a00:1450:0:0:0:0:0:200e", true},
        // IPv4 carried in IPv6: NAT64 (well-known and local-use), 6to4, translated.
        {"64:ff9b::7f00:1", "64:ff9b:0:0:0:0:7f00:1", false},
        {"64:ff9b::808:808", "64:ff9b:0:0:0:0:808:808", true},
        {"64:ff9b:1::a00:2", "64:ff9b:1:0:0:0:a00:2", false},
        {"2002:a00:1::1", "2002:a00:1:0:0:0:0:1", false},
        {"2002:808:808::1", "2002:808:808:0:0:0:0:1", true},
        {"::ffff:0:10.0.0.1", "0:0:0:0:ffff:0:a00:1", false},
        {"::ffff:0:8.8.8.8", "0:0:0:0:ffff:0:808:808", true},
    };
    // clang-format on
    for (const auto& [host, text, isPublic] : cases) {
        const std::optional<IpAddress> address = ParseAddress(host);
        ASSERT_TRUE(address.has_value()) << host;
        EXPECT_EQ(AddressText(*address), text) << host;
        EXPECT_EQ(IsPublic(*address), isPublic) << host;
    }
    for (const std::string name :
         {"localhost", "example.com", "1e100.net", "0x", "256.1.1.1", "1.2.3.4.5", "::1::", ""})
        EXPECT_FALSE(ParseAddress(name).has_value()) << name;
    // The ranges a filter blocks are exactly the ones that are not public.
    const auto blocked = [ranges = NonPublicRanges()](const IpAddress& a) {
        for (const auto& [first, last] : ranges) {
            if (first.v6 == a.v6 && first.bytes <= a.bytes && a.bytes <= last.bytes)
                return true;
        }
        return false;
    };
    for (const auto& [host, text, isPublic] : cases)
        EXPECT_EQ(blocked(*ParseAddress(host)), !isPublic) << host;
}

// The real committer, with its disk steps recorded in one journal beside each file's report.
// The first group is held at its first flush, so that everything submitted meanwhile forms the
// second group.
struct RecordedSteps : DiskSteps {
    std::mutex lock;
    std::vector<std::string> journal;
    std::set<std::string> failing;  // "flush NAME" or "folder NAME" steps that fail
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    std::atomic<bool> held{false};

    FetchResult Step(const std::string& what, const std::function<FetchResult()>& real) {
        {
            std::lock_guard<std::mutex> guard(lock);
            journal.push_back(what);
            if (failing.count(what))
                return FetchResult::Failed(FetchError::CannotWrite, "cannot flush " + what);
        }
        return real();
    }
    FetchResult Flush(AtomicFile& f) override {
        if (!held.exchange(true)) {
            holding.set_value();
            released.wait();
        }
        return Step("flush " + Name(f.destination()), [&] { return DiskSteps::Flush(f); });
    }
    FetchResult Replace(AtomicFile& f, bool replace) override {
        return Step("replace " + Name(f.destination()),
                    [&] { return DiskSteps::Replace(f, replace); });
    }
    FetchResult SyncFolder(const std::string& folder) override {
        return Step("folder " + Name(folder.substr(0, folder.size() - 1)),
                    [&] { return DiskSteps::SyncFolder(folder); });
    }
    static std::string Name(const std::string& path) {
        return Utf8Path(PathFromUtf8(path).filename());
    }
};

// Each file's report against what the case expects; a saved file only after its own flush,
// its rename and then its folder's sync; no temporary file left anywhere.
void CheckReports(const std::vector<std::string>& files, const std::set<std::string>& failing,
                  const std::vector<FetchError>& expected, const std::vector<FetchResult>& reports,
                  const std::vector<std::string>& journal, const TempDir& dir) {
    // Where an event first stands in the journal at or after a place.
    const auto at = [&](const std::string& event, size_t from = 0) {
        return static_cast<size_t>(
            std::find(journal.begin() + static_cast<std::ptrdiff_t>(from), journal.end(), event) -
            journal.begin());
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = RecordedSteps::Name(files[i]);
        const std::string folder = files[i].substr(0, 1);
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(reports[i].error, expected[i]);
        const bool saved = reports[i].ok();
        EXPECT_EQ(testing::ReadFile(dir / files[i]),
                  saved || failing.count("folder " + folder) ? "new " + files[i] : "old");
        if (saved) {
            const size_t replaced = at("replace " + name);
            EXPECT_LT(at("flush " + name), replaced);
            EXPECT_LT(at("folder " + folder, replaced), at("report " + name));
        }
        for (const auto& e :
             std::filesystem::directory_iterator(PathFromUtf8(dir / files[i]).parent_path()))
            EXPECT_FALSE(IsTemporaryName(Utf8Path(e.path().filename())));
    }
}

// What is shown of an address: a tracker by its scheme, host and port alone, in any form a link
// writes it; any address without its credentials, also one libcurl would not read.
TEST(UrlTest, SecretsInAddressesAreNeverShown) {
    for (const auto& [tracker, shown] : std::vector<std::pair<std::string, std::string>>{
             {"http://10.0.0.5:2710/announce/0123456789abcdef0123", "http://10.0.0.5:2710/…"},
             {"https://t.example/announce.php?passkey=s3cret", "https://t.example/…"},
             {"udp://u:pa55@t.example:6969", "udp://t.example:6969"},
             {"udp://t.example:1337/announce", "udp://t.example:1337/…"},
             {"http://u:pa55@bad host/a?pk=s3cret", "http://bad host/…"},
             {"no scheme/pa55", "…"}}) {
        EXPECT_EQ(ShownTracker(tracker), shown) << tracker;
    }
    EXPECT_EQ(WithoutCredentials("http://user:pa55@h/my file.torrent"), "http://h/my file.torrent");
    EXPECT_EQ(WithoutCredentials("https://user:pa55@h:8/x"), "https://h:8/x");
}

// Each row: the files ("folder/name"), the steps that fail, whether the run is cancelled while
// the first group is held, and what each file's report is. No file is reported before its own
// flush, its rename and its folder's sync; a failed step fails exactly the files it was for;
// a file that did not make it leaves no temporary file and its destination untouched.
TEST(CommitterTest, ReportsOnlyWhatIsOnDiskAndFailsExactlyItsGroup) {
    struct Case {
        std::vector<std::string> files;
        std::set<std::string> failing;
        bool cancel;
        std::vector<FetchError> reports;
    };
    using E = FetchError;
    const std::vector<Case> cases = {
        {{"a/1", "a/2", "b/3", "a/4"}, {}, false, {E::None, E::None, E::None, E::None}},
        {{"a/1", "a/2", "b/3", "a/4"},
         {"folder a"},
         false,
         {E::CannotWrite, E::CannotWrite, E::None, E::CannotWrite}},
        {{"a/1", "a/2", "b/3"}, {"flush 2"}, false, {E::None, E::CannotWrite, E::None}},
        {{"a/1", "a/2", "b/3"}, {}, true, {E::Cancelled, E::Cancelled, E::Cancelled}}};
    for (const Case& c : cases) {
        TempDir dir;
        RecordedSteps steps;
        steps.failing = c.failing;
        std::atomic<bool> cancel{false};
        std::vector<std::shared_ptr<PendingCommit>> pending;
        std::vector<std::thread> waiters;
        std::vector<FetchResult> reports(c.files.size());
        {
            Committer committer(&steps);
            for (size_t i = 0; i < c.files.size(); ++i) {
                std::filesystem::create_directories(PathFromUtf8(dir / c.files[i]).parent_path());
                testing::WriteFile(dir / c.files[i], "old");
                auto file = std::make_shared<AtomicFile>(dir / c.files[i]);
                ASSERT_TRUE(file->Open().ok());
                ASSERT_TRUE(file->Write("new " + c.files[i]).ok());
                pending.push_back(committer.Submit(std::move(file), dir / c.files[i], &cancel));
                if (i == 0)
                    steps.holding.get_future().wait();  // the first group is held
                waiters.emplace_back([&, i, commit = pending.back()] {
                    reports[i] = commit->Wait();
                    std::lock_guard<std::mutex> guard(steps.lock);
                    steps.journal.push_back("report " + RecordedSteps::Name(c.files[i]));
                });
            }
            cancel = c.cancel;
            steps.release.set_value();
            for (std::thread& t : waiters)
                t.join();
        }
        CheckReports(c.files, c.failing, c.reports, reports, steps.journal, dir);
    }
}

// While the disk is busy, at most kMaxWaitingFiles wait with their files open: the next worker
// waits for room instead of failing, and every file is saved in the end. A file staged beside
// another path is moved there, in another folder too.
TEST(CommitterTest, ASlowDiskHoldsTheWorkersBackAndStagedFilesMove) {
    TempDir dir;
    RecordedSteps steps;
    std::atomic<size_t> submitted{0};
    std::vector<std::shared_ptr<PendingCommit>> pending;
    const size_t count = 3 * kMaxWaitingFiles;
    {
        Committer committer(&steps);
        std::thread worker([&] {
            for (size_t i = 0; i < count; ++i) {
                auto file = std::make_shared<AtomicFile>(dir / ("f" + std::to_string(i)));
                ASSERT_TRUE(file->Open().ok());
                ASSERT_TRUE(file->Write("data").ok());
                pending.push_back(committer.Submit(file, file->destination(), nullptr));
                ++submitted;
            }
        });
        steps.holding.get_future().wait();  // the first file's group is held at its flush
        // The group held (one file or a few) and a full queue are taken, and then no more: the
        // worker waits for room, however long the disk takes.
        for (int i = 0; i < 3000 && committer.mostWaiting() < kMaxWaitingFiles; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(committer.mostWaiting(), kMaxWaitingFiles);
        EXPECT_LE(submitted, 2 * kMaxWaitingFiles);
        steps.release.set_value();
        worker.join();
        for (const auto& commit : pending)
            EXPECT_TRUE(commit->Wait().ok());
        EXPECT_LE(committer.mostWaiting(), kMaxWaitingFiles);

        std::filesystem::create_directories(dir.path() / "staging");
        std::filesystem::create_directories(dir.path() / "chosen");
        for (const std::string target : {"staging/moved", "chosen/moved"}) {
            auto staged = std::make_shared<AtomicFile>(dir / "staging/a.torrent");
            ASSERT_TRUE(staged->Open().ok());
            ASSERT_TRUE(staged->Write(target).ok());
            EXPECT_TRUE(committer.Submit(staged, dir / target, nullptr)->Wait().ok());
            EXPECT_EQ(testing::ReadFile(dir / target), target);
        }
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(IsTemporaryName(Utf8Path(e.path().filename()))) << e.path();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "staging/a.torrent"));
}

// A file placed only where nothing is (--no-clobber) never replaces one: a file there stays, and
// of two committers (two runs) placing different files under one name at once, exactly one
// succeeds and the name holds its file; the other fails with EEXIST and leaves nothing behind.
TEST(CommitterTest, PlacingWhereNothingIsNeverReplaces) {
    TempDir dir;
    const auto place = [&](Committer& committer, const std::string& name, const std::string& data) {
        auto file = std::make_shared<AtomicFile>(dir / name);
        EXPECT_TRUE(file->Open().ok());
        EXPECT_TRUE(file->Write(data).ok());
        return committer.Submit(file, file->destination(), nullptr, Placing::KeepExisting)->Wait();
    };
    Committer first, second;
    testing::WriteFile(dir / "mine.torrent", "the user's own");
    const FetchResult refused = place(first, "mine.torrent", "new");
    EXPECT_EQ(refused.systemError, EEXIST) << refused.detail;
    EXPECT_EQ(testing::ReadFile(dir / "mine.torrent"), "the user's own");
    for (int round = 0; round < 20; ++round) {
        const std::string name = "Report" + std::to_string(round) + ".torrent";
        auto other = std::async(std::launch::async, [&] { return place(second, name, "B"); });
        const FetchResult a = place(first, name, "A");
        const FetchResult b = other.get();
        ASSERT_NE(a.ok(), b.ok()) << a.detail << " / " << b.detail;
        EXPECT_EQ((a.ok() ? b : a).systemError, EEXIST);
        EXPECT_EQ(testing::ReadFile(dir / name), a.ok() ? "A" : "B");
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(IsTemporaryName(Utf8Path(e.path().filename()))) << e.path();
}

// What the committer remembers of the files it placed is checked against the folder at the
// time: once another program has moved or replaced an earlier file, a later link's file that now
// has its file number is saved, not taken for the earlier one under another name.
TEST(CommitterTest, AFileAnotherProgramReplacedIsNotTakenForALaterOne) {
    TempDir dir;
    Committer committer;
    const auto place = [&](const std::string& name, const std::string& data) {
        auto file = std::make_shared<AtomicFile>(dir / name);
        EXPECT_TRUE(file->Open().ok());
        EXPECT_TRUE(file->Write(data).ok());
        return committer.Submit(file, file->destination(), nullptr)->Wait();
    };
    ASSERT_TRUE(place("n01.torrent", "first").ok());
    // Another run's file takes the earlier name's place, the earlier file moves to the later
    // name: the later name has the file number the committer gave the earlier one.
    std::filesystem::rename(dir / "n01.torrent", dir / "n02.torrent");
    testing::WriteFile(dir / "n01.torrent", "the other run's");
    const FetchResult later = place("n02.torrent", "second");
    EXPECT_TRUE(later.ok()) << later.detail;
    EXPECT_EQ(testing::ReadFile(dir / "n02.torrent"), "second");
    EXPECT_EQ(testing::ReadFile(dir / "n01.torrent"), "the other run's");
}

}  // namespace
}  // namespace velindra
