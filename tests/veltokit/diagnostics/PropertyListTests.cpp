/*
 * Tests the plist helpers. `parsePropertyListStrings` turns XML property-list text into a map of
 * the string values directly under the root dict, or gives nullopt when the text is not such a
 * dictionary. `readPropertyListStrings` does the same for a file path.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/TempDir.hpp"
#include "veltokit/diagnostics/PropertyList.hpp"

namespace velto {
namespace {

using Strings = std::map<std::string, std::string>;

TEST(PropertyList, ReadsTopLevelTextValues) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<!-- the version people see -->
	<key>CFBundleShortVersionString</key>
	<string>1.2 &amp; beta &#x263A;</string>
	<key>Nested</key>
	<dict>
		<key>CFBundleVersion</key>
		<string>nested, not used</string>
	</dict>
	<key>CFBundleVersion</key>
	<string><![CDATA[42<b>]]></string>
	<key>LSUIElement</key>
	<true/>
	<key>Number</key>
	<integer>7</integer>
	<key>Empty</key>
	<string/>
</dict>
</plist>
)";
    // Entities, the character reference and CDATA are decoded. The nested dict's CFBundleVersion
    // does not replace the top-level one. `<true/>` and `<integer>` values are left out, and
    // `<string/>` gives "".
    EXPECT_EQ(parsePropertyListStrings(xml),
              (Strings{{"CFBundleShortVersionString", "1.2 & beta \xE2\x98\xBA"}, {"CFBundleVersion", "42<b>"}, {"Empty", ""}}));
}

TEST(PropertyList, RejectsWhatIsNoXmlPropertyListDictionary) {
    // Each case must give nullopt: empty text, a binary plist, an unclosed dict, a key with no
    // value, an array root, no plist root, an unknown entity, trailing text, and a DTD declaring
    // entities.
    for (const char* text : {
             "",
             "bplist00\xd1\x01\x02",
             "<plist><dict><key>a</key><string>x</string></plist>",
             "<plist><dict><key>a</key></dict></plist>",
             "<plist><array><string>x</string></array></plist>",
             "<dict><key>a</key><string>x</string></dict>",
             "<plist><dict><key>a</key><string>x &bogus;</string></dict></plist>",
             "<plist><dict><key>a</key><string>x</string></dict></plist> trailing",
             "<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><dict/></plist>",
         }) {
        EXPECT_EQ(parsePropertyListStrings(text), std::nullopt) << text;
    }
    // An empty dict gives an empty map, not nullopt.
    EXPECT_EQ(parsePropertyListStrings("<plist version=\"1.0\"><dict/></plist>"), Strings{});
    std::string deep = "<plist><dict><key>a</key>";
    for (int i = 0; i < 200; ++i) deep += "<array>";
    // Two hundred unclosed nested arrays still give nullopt.
    EXPECT_EQ(parsePropertyListStrings(deep), std::nullopt);
}

TEST(PropertyList, ReadsFilesAndGivesNothingForMissingOnes) {
    testing::TempDir dir;
    const auto path = dir.write("Info.plist", "<plist><dict><key>CFBundleVersion</key><string>9</string></dict></plist>");
    EXPECT_EQ(readPropertyListStrings(path), (Strings{{"CFBundleVersion", "9"}}));
    EXPECT_EQ(readPropertyListStrings(dir / "missing.plist"), std::nullopt);
    // A folder path gives nullopt, as a missing file does.
    EXPECT_EQ(readPropertyListStrings(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace velto
