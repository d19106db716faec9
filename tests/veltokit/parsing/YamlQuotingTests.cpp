#include <gtest/gtest.h>

#include <string>

#include "veltokit/parsing/YamlLoader.hpp"
#include "veltokit/parsing/YamlQuoting.hpp"

namespace velto {
namespace {

struct QuotingCase {
    const char* name;
    std::string value;
    std::string quoted;
};

TEST(YamlQuoting, EscapesOnlyWhatYamlWouldNotReadBack) {
    const QuotingCase cases[] = {
        {"plain", "Weekly review", "\"Weekly review\""},
        {"empty", "", "\"\""},
        {"double quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"backslash", "Match \\d digits", "\"Match \\\\d digits\""},
        {"windows path", "C:\\temp", "\"C:\\\\temp\""},
        {"line breaks and tab", "a\nb\r\nc\td", "\"a\\nb\\r\\nc\\td\""},
        {"ansi escape", "\x1B[31mred\x1B[0m", "\"\\x1B[31mred\\x1B[0m\""},
        {"nul and delete", std::string("a\0b\x7F", 4), "\"a\\x00b\\x7F\""},
        {"vertical tab and form feed", "\v\f", "\"\\x0B\\x0C\""},
        {"next line and C1", "a\u0085b\u009B", "\"a\\x85b\\x9B\""},
        {"line and paragraph separators", "a\u2028b\u2029", "\"a\\u2028b\\u2029\""},
        {"byte order mark and non-characters", "\uFEFFx\uFFFE\uFFFF", "\"\\uFEFFx\\uFFFE\\uFFFF\""},
        {"emoji, accents, NFD and YAML syntax unchanged", "🚀 Café Cafe\u0301 #x: [a, b] 'q' ---",
         "\"🚀 Café Cafe\u0301 #x: [a, b] 'q' ---\""},
        {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b", "\"a\uFFFD" "b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(yaml::doubleQuoted(c.value), c.quoted);
    }
}

TEST(YamlQuoting, LoadsBackAsTheSameText) {
    std::string everyControl;
    for (int c = 0; c < 0x20; ++c) everyControl.push_back(static_cast<char>(c));
    everyControl += "\x7F\u0080\u0085\u009F\u00A0\u2028\u2029\uFEFF\uFFFD\uFFFE\uFFFF\U0001F600\U0010FFFF";
    for (const std::string& value :
         {everyControl, std::string("\\\"\\n\\\\"), std::string("  leading and trailing  "),
          std::string("\n\nblank lines\n\n"), std::string("Cafe\u0301 \U0001F469\u200D\U0001F4BB"),
          std::string("key: value # not a comment"), std::string("---\n...\n---")}) {
        SCOPED_TRACE(yaml::doubleQuoted(value));
        const auto root = yaml::YamlLoader().load("value: " + yaml::doubleQuoted(value) + "\n");
        ASSERT_TRUE(root);
        const auto node = root->find("value");
        ASSERT_TRUE(node);
        ASSERT_NE(node->asText(), nullptr);
        EXPECT_EQ(*node->asText(), value);

        // Inside a flow sequence, as a tags line writes it.
        const auto flow = yaml::YamlLoader().load("value: [" + yaml::doubleQuoted(value) + ", " +
                                                  yaml::doubleQuoted(value) + "]\n");
        ASSERT_TRUE(flow);
        const auto items = flow->find("value");
        ASSERT_TRUE(items);
        ASSERT_EQ(items->items().size(), 2u);
        for (const auto& item : items->items()) {
            ASSERT_NE(item->asText(), nullptr);
            EXPECT_EQ(*item->asText(), value);
        }
    }
}

}  // namespace
}  // namespace velto
