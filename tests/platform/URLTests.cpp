// Protects URL parsing and resolution: components, rejected strings, RFC 3986 examples, safe resolution, path components and equality.
#include <doctest/doctest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "support/TestEnvironment.h"

TEST_CASE("url components of a full http url") {
    auto url = NSURL::URLWithString("http://us%65r:pa%20ss@Example.com:8080/p/a%20th/file.tar.gz?q=1&r=%2F#frag");
    REQUIRE(url);
    CHECK(url->scheme() == "http");
    CHECK(url->user() == "user");
    CHECK(url->password() == "pa ss");
    CHECK(url->host() == "Example.com");
    CHECK(url->port() == 8080);
    CHECK(url->path() == "/p/a th/file.tar.gz");
    CHECK(url->percentEncodedPath() == "/p/a%20th/file.tar.gz");
    CHECK(url->query() == "q=1&r=%2F");  // the query is given as written
    CHECK(url->fragment() == "frag");
    CHECK(url->lastPathComponent() == "file.tar.gz");
    CHECK(url->pathExtension() == "gz");
    CHECK_FALSE(url->isFileURL());
    CHECK_FALSE(url->baseURL());
    CHECK(url->absoluteString() == "http://us%65r:pa%20ss@Example.com:8080/p/a%20th/file.tar.gz?q=1&r=%2F#frag");
}

TEST_CASE("url components that are absent are nullopt") {
    auto url = NSURL::URLWithString("http://host");
    REQUIRE(url);
    CHECK(url->host() == "host");
    CHECK_FALSE(url->port());
    CHECK_FALSE(url->user());
    CHECK_FALSE(url->password());
    CHECK_FALSE(url->query());
    CHECK_FALSE(url->fragment());
    CHECK(url->path().empty());

    auto emptyQuery = NSURL::URLWithString("http://host/?");
    REQUIRE(emptyQuery);
    CHECK(emptyQuery->query() == "");  // present but empty
    CHECK(emptyQuery->path() == "/");

    auto noPort = NSURL::URLWithString("http://host:/x");
    REQUIRE(noPort);
    CHECK_FALSE(noPort->port());

    CHECK(NSURL::URLWithString("http://host:0080/")->port() == 80);
    CHECK(NSURL::URLWithString("http://host/dir/")->path() == "/dir");  // no trailing slash
    CHECK(NSURL::URLWithString("http://host/dir/")->lastPathComponent() == "dir");

    auto v6 = NSURL::URLWithString("http://[::1]:8443/x");
    REQUIRE(v6);
    CHECK(v6->host() == "::1");
    CHECK(v6->port() == 8443);

    auto mail = NSURL::URLWithString("mailto:someone@example.com");
    REQUIRE(mail);
    CHECK(mail->scheme() == "mailto");
    CHECK_FALSE(mail->host());
    CHECK(mail->path() == "someone@example.com");
}

TEST_CASE("strings that are not urls are rejected") {
    const std::vector<std::string> bad = {
        "http://exa mple.com/",       "http://host/a b",           " http://host/",
        "http://host/%zz",            "http://host/%4",            "http://host/100%",
        "http://host:80a/",           "http://host:65536/",        "http://host:99999999999999999999/",
        "http://[::1/",               "http://[::1]x/",            "http://[zz::1]/",
        "http://ho[st]/",             "http://host/\xC3\xA9",      "http://host/a\"b",
        "http://host/{x}",            "http://host/a|b",           "http://host/#a#b",
        "http://ho<st/",              "1http://host/",             "ht tp://host/",
        ":no-scheme",                 "http://host/a\\b",          "http://us@er@host/",
    };
    for (const auto& s : bad) CHECK_MESSAGE(!NSURL::URLWithString(s), "accepted: " << s);
}

TEST_CASE("square brackets of nested query parameters are accepted") {
    auto url = NSURL::URLWithString("http://host/list?a[x]&a[y][]=1&a[y][]=2&b=2");
    REQUIRE(url);
    CHECK(url->query() == "a[x]&a[y][]=1&a[y][]=2&b=2");
    CHECK(url->host() == "host");
    CHECK(NSURL::URLWithString("http://host/a[1]#f[2]"));
}

TEST_CASE("relative references resolve as in rfc 3986 normal examples") {
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    REQUIRE(base);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
    };
    for (const auto& [ref, expected] : cases) {
        auto url = NSURL::URLWithString(ref, base);
        REQUIRE_MESSAGE(url, "rejected: " << ref);
        CHECK_MESSAGE(url->absoluteString() == expected, ref << " -> " << url->absoluteString());
    }
}

TEST_CASE("relative references resolve as in rfc 3986 abnormal examples") {
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    REQUIRE(base);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [ref, expected] : cases) {
        auto url = NSURL::URLWithString(ref, base);
        REQUIRE_MESSAGE(url, "rejected: " << ref);
        CHECK_MESSAGE(url->absoluteString() == expected, ref << " -> " << url->absoluteString());
    }
}

TEST_CASE("resolution never yields a string that reads back as another host or scheme") {
    struct Case {
        std::string base, reference, expected;
    };
    for (const Case& c : std::vector<Case>{
             {"http:/x/", "..//evil.example/p", "http:/.//evil.example/p"},
             {"http:/x/y", "/.//evil.example/p", "http:/.//evil.example/p"},
             {"http:x/y", "..//evil.example/p", "http:/.//evil.example/p"},
             {"http:/x/", "//good.example/p", "http://good.example/p"},  // an authority given is kept
             {"a/b", "..//evil.example/p", "/.//evil.example/p"},        // relative bases
             {"a/b/c", "../../..//evil.example", "/.//evil.example"},
             {"y", "./c:d", "./c:d"},                                      // not the scheme "c"
             {"y", "./c:d/e", "./c:d/e"},
             {"y", "./c/d:e", "c/d:e"},
             {"x/y", "../c:d", "/c:d"},
             {"http://a/b/", "..//c", "http://a//c"},                      // with an authority "//" is a path
         }) {
        CAPTURE(c.base);
        CAPTURE(c.reference);
        auto base = NSURL::URLWithString(c.base);
        REQUIRE(base);
        auto url = NSURL::URLWithString(c.reference, base);
        REQUIRE(url);
        CHECK(url->absoluteString() == c.expected);
        auto reread = NSURL::URLWithString(url->absoluteString());
        REQUIRE(reread);
        CHECK(reread->scheme() == url->scheme());
        CHECK(reread->host() == url->host());
        CHECK(reread->parts().authority == url->parts().authority);
        CHECK(reread->path() == url->path());
    }
}

TEST_CASE("dot segments of long paths are removed in one pass") {
    // Hundreds of thousands of segments: the work must stay proportional to the length.
    constexpr int kSegments = 300000;
    std::string path, expected;
    for (int i = 0; i < kSegments; ++i) path += "/a/./b/../c";
    for (int i = 0; i < kSegments; ++i) expected += "/a/c";
    CHECK(NSURL::removeDotSegments(path) == expected);
    std::string up = "/top";
    for (int i = 0; i < kSegments; ++i) up += "/s";
    for (int i = 0; i < kSegments; ++i) up += "/..";
    CHECK(NSURL::removeDotSegments(up + "/end") == "/top/end");
    std::string dots;
    for (int i = 0; i < kSegments; ++i) dots += "./../";
    CHECK(NSURL::removeDotSegments(dots + "g") == "g");
}

TEST_CASE("a relative url keeps its base and answers resolved components") {
    auto base = NSURL::URLWithString("http://host:81/api/v1/");
    auto url = NSURL::URLWithString("movies/list?page=2", base);
    REQUIRE(url);
    CHECK(url->baseURL() == base);
    CHECK(url->relativeString() == "movies/list?page=2");
    CHECK(url->absoluteString() == "http://host:81/api/v1/movies/list?page=2");
    CHECK(url->host() == "host");
    CHECK(url->port() == 81);
    CHECK(url->path() == "/api/v1/movies/list");
    CHECK(url->query() == "page=2");
    auto absolute = url->absoluteURL();
    CHECK_FALSE(absolute->baseURL());
    CHECK(absolute->isEqual(*url));
    // A relative string that is not a reference is refused even with a base.
    CHECK_FALSE(NSURL::URLWithString("a b", base));
    // Without a base a relative reference stands alone.
    auto alone = NSURL::URLWithString("movies/list");
    REQUIRE(alone);
    CHECK_FALSE(alone->scheme());
    CHECK(alone->path() == "movies/list");
}

TEST_CASE("a base path without trailing slash gets one by appending an empty component") {
    auto base = NSURL::URLWithString("http://host/api");
    auto slashed = base->URLByAppendingPathComponent("");
    CHECK(slashed->absoluteString() == "http://host/api/");
    CHECK(NSURL::URLWithString("users", slashed)->absoluteString() == "http://host/api/users");
    // Without the slash the last segment would be replaced.
    CHECK(NSURL::URLWithString("users", base)->absoluteString() == "http://host/users");
}

TEST_CASE("appending and deleting path components") {
    auto url = NSURL::URLWithString("http://h/a?x=1#f");
    CHECK(url->URLByAppendingPathComponent("b c")->absoluteString() == "http://h/a/b%20c?x=1#f");
    CHECK(url->URLByAppendingPathComponent("d/e.mp4")->absoluteString() == "http://h/a/d/e.mp4?x=1#f");
    CHECK(url->URLByAppendingPathComponent("dir", true)->absoluteString() == "http://h/a/dir/?x=1#f");
    CHECK(NSURL::URLWithString("http://h/a/")->URLByAppendingPathComponent("b")->absoluteString() == "http://h/a/b");
    CHECK(NSURL::URLWithString("http://h")->URLByAppendingPathComponent("x")->absoluteString() == "http://h/x");
    CHECK(NSURL::URLWithString("http://h/a")->URLByAppendingPathComponent("50%")->absoluteString() ==
          "http://h/a/50%25");
    CHECK(NSURL::URLWithString("http://h/a/b/c")->URLByDeletingLastPathComponent()->absoluteString() ==
          "http://h/a/b/");
    CHECK(NSURL::URLWithString("http://h/a/b/")->URLByDeletingLastPathComponent()->absoluteString() ==
          "http://h/a/");
}

TEST_CASE("urls are equal by absolute string") {
    auto base = NSURL::URLWithString("http://a/b/c/d");
    auto relative = NSURL::URLWithString("../x", base);
    auto absolute = NSURL::URLWithString("http://a/b/x");
    CHECK(relative->isEqual(*absolute));
    CHECK(*relative == *absolute);
    CHECK_FALSE(NSURL::URLWithString("http://a/b/x/")->isEqual(*absolute));
    CHECK(absolute->description() == "http://a/b/x");
}

TEST_CASE("file urls escape the path and mark directories") {
    testsupport::TempHome home;
    auto url = NSURL::fileURLWithPath("/tmp/a b/c%d.mp4", false);
    CHECK(url->absoluteString() == "file:///tmp/a%20b/c%25d.mp4");
    CHECK(url->isFileURL());
    CHECK(url->path() == "/tmp/a b/c%d.mp4");
    CHECK(url->lastPathComponent() == "c%d.mp4");
    CHECK(url->pathExtension() == "mp4");
    CHECK_FALSE(url->host());
    // The parsed form of the string is the same URL.
    auto reparsed = NSURL::URLWithString(url->absoluteString());
    REQUIRE(reparsed);
    CHECK(reparsed->isEqual(*url));
    CHECK(reparsed->isFileURL());

    // An existing directory gets a trailing slash; a missing path does not.
    auto dir = NSURL::fileURLWithPath(home.path());
    CHECK(dir->hasDirectoryPath());
    CHECK(dir->path() == home.path());
    CHECK_FALSE(NSURL::fileURLWithPath(home.path() + "/missing")->hasDirectoryPath());
    CHECK(NSURL::fileURLWithPath("/x", true)->absoluteString() == "file:///x/");

    // A relative path is taken from the current directory.
    auto relative = NSURL::fileURLWithPath("some/file.txt", false);
    CHECK(relative->path() == NSFileManager::defaultManager()->currentDirectoryPath() + "/some/file.txt");
    CHECK(NSURL::URLWithString("FILE:///x")->isFileURL());
}
