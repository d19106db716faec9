#include <gtest/gtest.h>

#include "veltokit/foundation/Url.hpp"

namespace velto {
namespace {

TEST(UrlWithoutUserInfo, DropsCredentialsAndKeepsEverythingElse) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://user:secret@proxy/", "https://proxy/"},
             {"https://user:secret@proxy.example.com:8443/v1?x=a@b#f@g", "https://proxy.example.com:8443/v1?x=a@b#f@g"},
             {"https://token@api.example.com", "https://api.example.com"},
             {"http://u:p@ss@host/x", "http://host/x"},
             {"HTTP://u:p w@host/", "HTTP://host/"},  // not a valid URL, stripped all the same
             {"//u:p@host/a", "//host/a"},
             {"https://@host", "https://host"},
             {"https://api.openai.com", "https://api.openai.com"},
             {"https://host/a@b", "https://host/a@b"},
             {"https://host?q=u:p@x", "https://host?q=u:p@x"},
             {"user:pass@host", "user:pass@host"},  // no authority: nothing to strip
             {"api.example.com/u@v", "api.example.com/u@v"},
             {"", ""},
             {"not a url", "not a url"},
         }) {
        EXPECT_EQ(withoutUserInfo(c.text), c.expected) << c.text;
    }
}

TEST(UrlWithoutUserInfoQueryOrFragment, KeepsSchemeAuthorityAndPathOnly) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://user:secret@proxy.example.com:8443/v1?key=k#f", "https://proxy.example.com:8443/v1"},
             {"https://api.example.com/v1/?api-key=secret", "https://api.example.com/v1/"},
             {"https://api.example.com#access_token=secret", "https://api.example.com"},
             {"https://host?q=u:p@x", "https://host"},
             {"https://api.openai.com", "https://api.openai.com"},
             {"api.example.com/v1?key=k", "api.example.com/v1"},  // no URL, still no query
             {"", ""},
         }) {
        EXPECT_EQ(withoutUserInfoQueryOrFragment(c.text), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace velto
