/*
 * Generates a deterministic workspace of Promptfiles for benchmarks: each prompt's text, relative
 * path and the extras around it come from a splitmix64 generator seeded by the generator seed, a
 * stream number and a prompt or folder index, so any one prompt can be made alone without
 * generating those before it. promptfile builds front matter and a Markdown body from word lists,
 * varying quoting, casing and optional fields; relativePath groups 40 prompts per folder;
 * writeWorkspace writes both to disk together with files and folders a scan must skip, all with
 * one fixed modification time.
 */
#include "WorkspaceGenerator.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace velto::bench {
namespace {

// splitmix64: a tiny, well-mixed generator whose output is fixed by its state alone
// (the standard distributions are not the same on every library, so none is used).
class Random {
public:
    // Mixing seed, stream and index into the start state gives each (stream, index) pair its own
    // sequence; the constructor draws one value before any caller does.
    Random(std::uint64_t seed, std::uint64_t stream, std::uint64_t index)
        : state_(seed * 0x9E3779B97F4A7C15ULL ^ (stream + 1) * 0xBF58476D1CE4E5B9ULL ^ (index + 1) * 0x94D049BB133111EBULL) {
        next();
    }

    // Each call adds the fixed increment to the state and scrambles the sum with two
    // xor-shift-multiply rounds, so the result depends only on the number of calls since
    // construction.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // In [0, bound).
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    // In [low, high].
    std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
    // True for percent of the 100 equally likely results of below(100), e.g. chance(40) when the
    // draw is 0 to 39.
    bool chance(std::size_t percent) { return below(100) < percent; }

    template <typename List>
    const auto& pick(const List& list) {
        // Draws one element uniformly and with replacement, so repeated picks can return the same
        // entry.
        return list[below(std::size(list))];
    }

private:
    std::uint64_t state_;
};

// Separate streams keep prompt text, folder layout and extras independent, so drawing more from
// one never shifts another; relativePath also uses extrasStream + 1 for file names.
enum Stream : std::uint64_t { promptStream = 1, folderStream = 2, extrasStream = 3 };

// Prompts 0 to 39 share folder 0, prompts 40 to 79 folder 1, and so on.
constexpr std::size_t promptsPerFolder = 40;

constexpr std::string_view pulseModes[] = {
    "Strategy", "Shipping", "Marketing", "Creative", "Support", "Documentation", "Shielding", "Testing"};

constexpr std::string_view areas[] = {
    "writing", "engineering", "marketing", "support", "research",
    "product", "legal", "sales", "operations", "personal"};

constexpr std::string_view subfolders[] = {
    "drafts", "archive", "2024", "2025", "clients", "shared", "experiments", "team", "ideas"};

constexpr std::string_view skippedFolders[] = {
    "cache", "runs", ".git", ".build", ".swiftpm", "dist", "tmp", ".drafts"};

constexpr std::string_view titleWords[] = {
    "launch", "brief", "release", "notes", "customer", "reply", "weekly", "summary", "incident",
    "review", "product", "pitch", "onboarding", "guide", "bug", "triage", "roadmap", "outline",
    "interview", "questions", "blog", "draft", "changelog", "digest", "meeting", "agenda",
    "support", "macro", "tweet", "thread", "sales", "email", "risk", "memo", "test", "plan",
    "écriture", "Übersicht", "naïve", "design"};

constexpr std::string_view authors[] = {
    "Ada Lovelace", "Grace Hopper", "Alan Turing", "Katherine Johnson", "Linus Pauling",
    "Margaret Hamilton", "Donald Knuth", "Barbara Liskov", "Edsger Dijkstra", "Frances Allen",
    "Ken Thompson", "Radia Perlman"};

constexpr std::string_view vibes[] = {
    "Crisp and calm", "Warm, direct", "Playful but precise", "Plain words", "Confident",
    "Curious and open", "Brief and factual", "Friendly expert", "Bold", "Measured"};

constexpr std::string_view tags[] = {
    "release", "notes", "email", "support", "draft", "internal", "external", "weekly",
    "launch", "review", "customer", "docs", "ops", "legal", "growth", "research"};

constexpr std::string_view fileWords[] = {
    "brief", "reply", "summary", "notes", "outline", "review", "plan", "digest", "draft", "memo"};

constexpr std::string_view bodyWords[] = {
    "the", "a", "team", "should", "write", "clear", "short", "answer", "for", "each", "point",
    "and", "keep", "every", "claim", "grounded", "in", "facts", "from", "source", "material",
    "avoid", "jargon", "unless", "reader", "expects", "it", "list", "open", "questions", "at",
    "end", "use", "active", "voice", "with", "concrete", "examples", "where", "they", "help",
    "summarise", "main", "risks", "before", "details", "then", "explain", "why", "matters",
    "now", "mention", "owners", "dates", "next", "steps", "so", "nobody", "has", "to", "guess",
    "what", "happens", "after", "meeting", "quote", "numbers", "exactly", "as", "given", "never",
    "invent", "figures", "or", "names", "prefer", "plain", "sentences", "over", "long", "lists",
    "group", "related", "items", "under", "headings", "that", "say", "something", "useful",
    "close", "single", "recommendation", "reader", "can", "act", "on", "today", "check",
    "spelling", "of", "product", "terms", "stay", "polite", "firm", "about", "limits", "not",
    "promise", "features", "are", "planned", "yet"};

// One name per input type; the values in inputValues() suit every one of them.
constexpr std::string_view stringNames[] = {"topic", "subject", "product_name", "customer_name", "feature"};
constexpr std::string_view textNames[] = {"context", "notes", "source_text", "background"};
constexpr std::string_view numberNames[] = {"word_count", "max_items", "year", "budget"};
constexpr std::string_view booleanNames[] = {"include_examples", "use_bullets", "formal_voice"};
constexpr std::string_view enumNames[] = {"tone", "audience", "length"};
constexpr std::string_view jsonNames[] = {"constraints", "metadata", "schema_hint"};

struct EnumChoice {
    std::string_view name;
    std::string_view values;  // flow sequence
};
// Each enum name paired with its allowed values as a YAML flow sequence; inputValues gives the
// first value of each.
constexpr EnumChoice enumChoices[] = {
    {"tone", "[formal, casual, playful]"},
    {"audience", "[developers, customers, executives]"},
    {"length", "[short, medium, long]"},
};

// Zero-pads to at least width digits, e.g. padded(42, 5) is 00042; wider numbers keep all their
// digits.
std::string padded(std::size_t value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*zu", width, value);
    return buffer;
}

// Formats two draws as a random-style UUID: the third group starts with the version digit 4 and
// the fourth has its top bits set to 10, as the standard variant requires; upper selects
// upper-case hex digits.
std::string uuid(Random& random, bool upper) {
    const std::uint64_t high = random.next();
    const std::uint64_t low = random.next();
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, upper ? "%08llX-%04llX-4%03llX-%04llX-%012llX" : "%08llx-%04llx-4%03llx-%04llx-%012llx",
                  static_cast<unsigned long long>(high >> 32), static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(high & 0x0FFF),
                  static_cast<unsigned long long>(((low >> 48) & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return buffer;
}

// Only an ASCII a to z first byte changes, so a word starting with a multi-byte UTF-8 letter, such
// as écriture, stays as it is.
std::string capitalised(std::string_view word) {
    std::string result(word);
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 'a' + 'A');
    return result;
}

// The names picked for one prompt, one per input type; promptfile declares them and body places a
// placeholder for each.
struct Inputs {
    std::string string, text, number, boolean, enumeration, json;
    std::string extraString;  // empty when the prompt has no second string input
};

Inputs chooseInputs(Random& random) {
    Inputs inputs;
    const std::size_t first = random.below(std::size(stringNames));
    inputs.string = stringNames[first];
    inputs.text = random.pick(textNames);
    inputs.number = random.pick(numberNames);
    inputs.boolean = random.pick(booleanNames);
    inputs.enumeration = random.pick(enumNames);
    inputs.json = random.pick(jsonNames);
    // The offset 1 + below(4) taken modulo 5 never lands back on first, e.g. first 4 gives 0 to 3,
    // so the second string input never repeats the first.
    if (random.chance(40)) inputs.extraString = stringNames[(first + 1 + random.below(std::size(stringNames) - 1)) % std::size(stringNames)];
    return inputs;
}

// enumNames holds the same three names as enumChoices, so with these lists the [a, b] fallback is
// not reached.
std::string_view enumValuesOf(std::string_view name) {
    for (const auto& choice : enumChoices) {
        if (choice.name == name) return choice.values;
    }
    return "[a, b]";
}

// A capitalised word, one to three more, then the index padded to five digits, e.g. Release notes
// weekly 00042; the index suffix keeps titles distinct.
std::string title(Random& random, std::size_t index) {
    std::string result = capitalised(random.pick(titleWords));
    const std::size_t words = random.between(1, 3);
    for (std::size_t i = 0; i < words; ++i) {
        result += ' ';
        result += random.pick(titleWords);
    }
    result += ' ';
    result += padded(index, 5);
    return result;
}

// Cases 0 and 1 add spaces and the default covers 2 and 3, so half the placeholders have no
// spaces, a quarter spaces on both sides and a quarter only a trailing one.
std::string placeholder(Random& random, std::string_view name) {
    switch (random.below(4)) {
        case 0: return "{{ " + std::string(name) + " }}";
        case 1: return "{{" + std::string(name) + " }}";
        default: return "{{" + std::string(name) + "}}";
    }
}

std::string body(Random& random, const Inputs& inputs) {
    // The pool placeholders are taken from in turn; nextName keeps cycling through it across the
    // whole body.
    std::vector<std::string_view> names = {inputs.string, inputs.text, inputs.number,
                                           inputs.boolean, inputs.enumeration, inputs.json};
    if (!inputs.extraString.empty()) names.push_back(inputs.extraString);

    std::string out = "# " + placeholder(random, inputs.string) + ": " + std::string(random.pick(titleWords)) + " " +
                      std::string(random.pick(titleWords)) + "\n\n";
    const std::size_t paragraphs = random.between(4, 7);
    std::size_t nextName = 0;
    for (std::size_t p = 0; p < paragraphs; ++p) {
        const std::size_t sentences = random.between(3, 6);
        for (std::size_t s = 0; s < sentences; ++s) {
            if (s > 0) out += ' ';
            const std::size_t words = random.between(8, 16);
            // In 45 of 100 sentences a placeholder follows word slot; otherwise slot equals words,
            // which w never reaches. Example: words 10 and slot 3 put it after the fourth word.
            const std::size_t slot = random.chance(45) ? random.below(words) : words;
            for (std::size_t w = 0; w < words; ++w) {
                std::string word(random.pick(bodyWords));
                if (w == 0) word = capitalised(word);
                out += word;
                if (w == slot) {
                    out += ' ';
                    out += placeholder(random, names[nextName++ % names.size()]);
                }
                out += (w + 1 == words) ? "." : " ";
            }
        }
        out += "\n\n";
        // With at least four paragraphs p always reaches 1, so this list places the enum, number
        // and boolean placeholders.
        if (p == 1) {
            // A bulleted list in most prompts, as real ones have.
            out += "- Tone: " + placeholder(random, inputs.enumeration) + "\n";
            out += "- Length: about " + placeholder(random, inputs.number) + " words\n";
            out += "- Examples wanted: " + placeholder(random, inputs.boolean) + "\n\n";
        }
    }
    // Every declared input appears at least once.
    out += "Context:\n" + placeholder(random, inputs.text) + "\n\nConstraints: " + placeholder(random, inputs.json) +
           "\n";
    // With the heading's string input, the list and this closing block, each of the six or seven
    // names in inputs gets a placeholder.
    if (!inputs.extraString.empty()) out += "Also consider " + placeholder(random, inputs.extraString) + ".\n";
    return out;
}

}  // namespace

// One value per name across all input types, built once; the string value holds only letters and
// spaces, the number is 300 and each enum value is the first of its list in enumChoices.
const std::map<std::string, std::string>& WorkspaceGenerator::inputValues() {
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> v;
        for (auto name : stringNames) v.emplace(name, "Quarterly launch of Velto");
        for (auto name : textNames) v.emplace(name, "We shipped faster search.\nWe fixed the export bug.");
        for (auto name : numberNames) v.emplace(name, "300");
        for (auto name : booleanNames) v.emplace(name, "true");
        v.emplace("tone", "formal");
        v.emplace("audience", "developers");
        v.emplace("length", "short");
        for (auto name : jsonNames) v.emplace(name, R"({"max_items":5,"labels":["fix","feat"]})");
        return v;
    }();
    return values;
}

// Area and subfolders come from the folder's own sequence, so all 40 prompts of a folder share one
// directory, while the file name comes from a per-index sequence. Example: index 85 is folder 2,
// project-000 since 2 / 10 is 0, then a name such as notes-000085.velto.md.
std::string WorkspaceGenerator::relativePath(std::size_t index) const {
    const std::size_t folder = index / promptsPerFolder;
    Random random(seed_, folderStream, folder);
    std::string path(random.pick(areas));
    path += "/project-" + padded(folder / std::size(areas), 3);
    const std::size_t depth = random.below(3);
    for (std::size_t i = 0; i < depth; ++i) {
        path += '/';
        path += random.pick(subfolders);
    }
    Random name(seed_, extrasStream + 1, index);
    path += '/';
    path += name.pick(fileWords);
    path += '-' + padded(index, 6) + ".velto.md";
    return path;
}

std::string WorkspaceGenerator::promptfile(std::size_t index) const {
    // Every field below draws from this one sequence in a fixed order, so adding, removing or
    // reordering a draw changes all later values of each prompt, though not those of other
    // prompts.
    Random random(seed_, promptStream, index);
    const Inputs inputs = chooseInputs(random);
    std::string out = "---\n";
    out += "promptfile: 1\n";
    // One id in ten is written in upper case.
    out += "id: " + uuid(random, random.chance(10)) + "\n";
    const std::string name = title(random, index);
    out += random.chance(30) ? "title: \"" + name + "\"\n" : "title: " + name + "\n";
    const std::string_view mode = random.pick(pulseModes);
    // In 15 of 100 prompts the mode is written lower-cased inside quotes with a leading space,
    // e.g. " shipping"; otherwise as listed.
    if (random.chance(15)) {
        std::string lower(mode);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        out += "pulse_mode: \" " + lower + "\"\n";
    } else {
        out += "pulse_mode: " + std::string(mode) + "\n";
    }
    out += "pulse_vibe: " + std::string(random.pick(vibes)) + "\n";
    out += "author: " + std::string(random.pick(authors)) + "\n";
    out += "goal: Help the team " + std::string(random.pick(bodyWords)) + " " + std::string(random.pick(titleWords)) +
           " work faster\n";
    // Zero to three tags, picked with replacement, so a list can repeat a tag or be empty.
    const std::size_t tagCount = random.below(4);
    out += "tags: [";
    for (std::size_t i = 0; i < tagCount; ++i) {
        if (i > 0) out += ", ";
        out += random.pick(tags);
    }
    out += "]\n";
    if (random.chance(20)) out += "tribe_id: tribe-" + padded(random.below(50), 2) + "\n";
    static constexpr std::string_view confidentiality[] = {"low", "medium", "high", "Medium", "HIGH"};
    out += "confidentiality: " + std::string(random.pick(confidentiality)) + "\n";
    out += "version: \"1." + std::to_string(random.below(10)) + "\"\n";
    if (random.chance(75)) {
        char date[40];
        // Days run only from 1 to 28, which every month has, so each generated timestamp is a real
        // calendar time.
        std::snprintf(date, sizeof date, "\"2025-%02zu-%02zuT%02zu:%02zu:%02zuZ\"", random.between(1, 12),
                      random.between(1, 28), random.below(24), random.below(60), random.below(60));
        out += "updated_at: " + std::string(date) + "\n";
    }

    out += "inputs:\n";
    out += "  " + inputs.string + ":\n    type: string\n    description: What the prompt is about\n";
    // Half the prompts constrain the string input with a pattern, which the value inputValues
    // gives matches.
    if (random.chance(50)) out += "    pattern: \"^[A-Za-z0-9 ,.'-]+$\"\n";
    out += "  " + inputs.text + ":\n    type: text\n    required: false\n    description: Background material, one item per line\n";
    out += "  " + inputs.number + ":\n    type: number\n    default: " + std::to_string(random.between(1, 9) * 100) + "\n";
    out += "  " + inputs.boolean + ":\n    type: boolean\n    required: false\n    default: " +
           (random.chance(50) ? "true" : "no") + "\n";
    out += "  " + inputs.enumeration + ":\n    type: enum\n    enum: " + std::string(enumValuesOf(inputs.enumeration)) +
           "\n";
    out += "  " + inputs.json + ":\n    type: json\n    required: false\n    default: {max_items: " +
           std::to_string(random.between(1, 9)) + ", labels: [fix, feat], strict: yes}\n";
    if (!inputs.extraString.empty()) out += "  " + inputs.extraString + ":\n    type: string\n";

    static constexpr std::string_view formats[] = {"markdown", "text", "json", "html"};
    out += "output:\n  format: " + std::string(random.pick(formats)) + "\n  max_words: " +
           std::to_string(random.between(2, 8) * 100) + "\n  max_chars: " + std::to_string(random.between(2, 8) * 1000) +
           "\n";

    // 15 in 100 prompts have no tests; the rest have one to three.
    const std::size_t tests = random.chance(15) ? 0 : random.between(1, 3);
    if (tests > 0) {
        out += "tests:\n";
        for (std::size_t t = 0; t < tests; ++t) {
            out += "  - name: case " + std::to_string(t + 1) + " keeps the " + std::string(random.pick(titleWords)) + "\n";
            out += "    inputs:\n      " + inputs.string + ": Quarterly launch\n      " + inputs.number + ": " +
                   std::to_string(random.between(1, 5) * 100) + "\n";
            if (random.chance(35)) {
                out += "      " + inputs.text + ": |\n        Shipped faster search.\n        Fixed the export bug.\n";
            }
            out += "    assert:\n      must_include: [" + std::string(random.pick(bodyWords)) + "]\n";
            out += "      must_not_include: [TODO, FIXME]\n";
            if (random.chance(50)) out += "      match_regex: \"^#\"\n";
            out += "      max_words: " + std::to_string(random.between(3, 9) * 100) + "\n";
        }
    }
    out += "---\n\n";
    out += body(random, inputs);
    return out;
}

void WorkspaceGenerator::writeWorkspace(const std::filesystem::path& root, std::size_t count) const {
    namespace fs = std::filesystem;
    fs::create_directories(root);
    // Refuses a folder that already holds anything, so what is on disk is exactly what was
    // generated.
    if (!fs::is_empty(root)) throw std::runtime_error("Not an empty folder: " + root.string());

    // 2025-01-01T00:00:00Z, for files whose front matter has no updated_at.
    constexpr std::time_t fixedTime = 1735689600;
    std::set<fs::path> folders;
    auto write = [&](const fs::path& path, const std::string& content) {
        const fs::path parent = path.parent_path();
        // Creates each parent folder once; later files in the same folder skip the call.
        if (folders.insert(parent).second) fs::create_directories(parent);
        std::ofstream file(path, std::ios::binary);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
        file.close();
        // Checked after close, so a failed open, write or flush surfaces as an exception.
        if (!file) throw std::runtime_error("Cannot write " + path.string());
        // Access and modification times are both set to fixedTime for every written file.
        const timespec times[2] = {{fixedTime, 0}, {fixedTime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    };

    std::size_t extra = 0;  // numbers for Promptfile-named files the scan must skip
    for (std::size_t i = 0; i < count; ++i) {
        const std::string relative = relativePath(i);
        write(root / relative, promptfile(i));
        // Only the first prompt of each folder, whose index divides by 40, adds the extras below.
        if (i % promptsPerFolder != 0) continue;

        // Once per folder: what else a workspace holds.
        Random random(seed_, extrasStream, i);
        const fs::path folder = (root / relative).parent_path();
        if (random.chance(40)) write(folder / "README.md", "# Notes\n\nPrompts of this project.\n");
        if (random.chance(20)) write(folder / "draft.md", "Not a Promptfile: no .velto.md suffix.\n");
        if (random.chance(10)) write(folder / "old.velto.txt", "---\ntitle: not indexed\n---\n");
        if (random.chance(35)) {
            const fs::path skipped = folder / std::string(random.pick(skippedFolders));
            // Skipped copies take indices from count upward, e.g. count 1000 gives
            // promptfile(1000) and promptfile(1001) for the first pair, so their titles never
            // match an indexed prompt's.
            write(skipped / ("skipped-" + padded(extra, 6) + ".velto.md"), promptfile(count + extra));
            ++extra;
            write(skipped / "deeper" / ("skipped-" + padded(extra, 6) + ".velto.md"), promptfile(count + extra));
            ++extra;
        }
        // A dot-named Promptfile takes the next spare index after any skipped pair.
        if (random.chance(10)) write(folder / ".hidden.velto.md", promptfile(count + extra++));
    }
    // What the tools themselves keep at the root.
    write(root / ".git" / "HEAD", "ref: refs/heads/main\n");
    write(root / "runs" / "run-0001.json", "{}\n");
    write(root / "cache" / "support" / "events.jsonl", "");
}

}  // namespace velto::bench
