#include <gtest/gtest.h>

#include "veltokit/foundation/Url.hpp"

namespace velto {
namespace {

TEST(Url, SplitsItsParts) {
    auto url = Url::parse("https://user:pw@api.example.com:8443/a/b%20c?x=1&y=%2F#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->authority(), "user:pw@api.example.com:8443");
    EXPECT_EQ(url->path(), "/a/b%20c");
    EXPECT_EQ(url->query(), "x=1&y=%2F");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->text(), "https://user:pw@api.example.com:8443/a/b%20c?x=1&y=%2F#frag");
}

TEST(Url, RejectsTextsThatAreNoUrl) {
    for (const char* text : {"", "http://exa mple.com", "http://example.com/a b", "https://example.com/%2",
                             "https://example.com/%zz", "http://example.com:99999/", "http://example.com:80a/",
                             "http://[::1/", "http://example.com/\xC3\xA4", "http://example.com/<x>",
                             "http://example.com/a\\b", "http://example.com/\n"}) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
}

TEST(Url, TellsHttpAddressesFromOthers) {
    struct Case {
        const char* text;
        bool hasScheme;
        bool hasHost;
        bool isHttp;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"http://127.0.0.1:11434", true, true, true},
             {"HTTPS://api.example.com/v1", true, true, true},
             {"http://[::1]:8080/", true, true, true},
             {"http://user@host/", true, true, true},
             {"api.example.com/v1", false, false, false},
             {"127.0.0.1:8080/x", false, false, false},
             {"localhost:11434", true, false, false},  // "localhost" is read as the scheme
             {"ftp://example.com/", true, true, false},
             {"file:///etc/passwd", true, false, false},
             {"http:/example.com", true, false, false},  // no authority
             {"http://", true, false, false},
             {"http://:80/", true, false, false},        // no host
             {"http://user@:80/", true, false, false},
         }) {
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->hasScheme(), c.hasScheme) << c.text;
        EXPECT_EQ(url->hasHost(), c.hasHost) << c.text;
        EXPECT_EQ(url->isHttp(), c.isHttp) << c.text;
    }
}

TEST(Url, AppendsPathWithExactlyOneSlash) {
    struct Case {
        const char* root;
        const char* path;
        const char* expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://api.openai.com", "v1/chat/completions", "https://api.openai.com/v1/chat/completions"},
             {"https://api.openai.com/", "v1/chat/completions", "https://api.openai.com/v1/chat/completions"},
             {"http://127.0.0.1:11434", "api/chat", "http://127.0.0.1:11434/api/chat"},
             {"http://host/proxy", "v1/chat/completions", "http://host/proxy/v1/chat/completions"},
             {"http://host/proxy/", "v1/chat/completions", "http://host/proxy/v1/chat/completions"},
             // The root's own path stays: a root ending in /v1 is not an endpoint.
             {"http://host/v1", "v1/chat/completions", "http://host/v1/v1/chat/completions"},
             {"http://host/a?key=1#top", "v1/models", "http://host/a/v1/models?key=1#top"},
             {"http://host", "/v1/models", "http://host/v1/models"},
             // Characters a path segment cannot hold are escaped, "%" included.
             {"http://host", "gists/a b%/c", "http://host/gists/a%20b%25/c"},
             // Without a scheme the text is a relative path and gets the same treatment.
             {"api.example.com", "v1/chat/completions", "api.example.com/v1/chat/completions"},
             {"api.example.com/", "v1/chat/completions", "api.example.com/v1/chat/completions"},
         }) {
        auto root = Url::parse(c.root);
        ASSERT_TRUE(root) << c.root;
        EXPECT_EQ(root->appendingPath(c.path).text(), c.expected) << c.root << " + " << c.path;
    }
}

TEST(Url, AppendedResultParsesBackToTheSameParts) {
    auto url = Url::parse("http://host/proxy")->appendingPath("v1/chat/completions");
    auto reparsed = Url::parse(url.text());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(*reparsed, url);
    EXPECT_EQ(reparsed->path(), "/proxy/v1/chat/completions");
}

TEST(Url, AppendsAnOutsideValueAsExactlyOneSegment) {
    struct Case {
        const char* segment;
        const char* expected;
    };
    const auto root = Url::parse("https://api.github.com/gists");
    ASSERT_TRUE(root);
    for (const Case& c : std::initializer_list<Case>{
             {"aa5a315d61ae9438b18d", "https://api.github.com/gists/aa5a315d61ae9438b18d"},
             {"a/b", "https://api.github.com/gists/a%2Fb"},
             {"../user", "https://api.github.com/gists/..%2Fuser"},
             {"x?y#z", "https://api.github.com/gists/x%3Fy%23z"},
             {"50%", "https://api.github.com/gists/50%25"},
             {"..", "https://api.github.com/gists/%2E%2E"},
             {".", "https://api.github.com/gists/%2E"},
             {"...", "https://api.github.com/gists/..."},
         }) {
        const Url url = root->appendingPathSegment(c.segment);
        EXPECT_EQ(url.text(), c.expected) << c.segment;
        const auto reparsed = Url::parse(url.text());
        ASSERT_TRUE(reparsed) << c.segment;
        EXPECT_EQ(reparsed->path().rfind('/'), std::string("/gists").size()) << c.segment;
    }
    EXPECT_EQ(Url::parse("http://127.0.0.1:9/")->appendingPathSegment("a b").text(), "http://127.0.0.1:9/a%20b");
}

TEST(Url, AppendsQueryItemsEscaped) {
    auto url = Url::parse("https://api.github.com")->appendingPath("gists").appendingQueryItem("per_page", "100");
    EXPECT_EQ(url.text(), "https://api.github.com/gists?per_page=100");
    EXPECT_EQ(url.appendingQueryItem("q", "a b&c=d/é").text(),
              "https://api.github.com/gists?per_page=100&q=a%20b%26c%3Dd%2F%C3%A9");
}

}  // namespace
}  // namespace velto
