/*
 * Runs link-cli in a sandbox and checks the symbolic link it makes to the running executable, the
 * lines it prints, and the PATH advice it picks from SHELL and PATH. The fixture builds the
 * expected "Linked" and advice text from the canonical binary path, and reads links back without
 * resolving them. Some tests paste the printed shell lines into /bin/sh to prove their quoting.
 * Others check that anything at the target is refused without --force, that a folder is never
 * removed, and that file-system failures end with status 1 and a single message instead of a usage
 * report. One test runs a copy of the tool as an unprivileged user.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "cli/CliSandbox.hpp"
#include "support/Unprivileged.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

// Every test passes --target: without it, as root, the tool would link /usr/local/bin/velto.
class LinkCliCommand : public CliSandbox {
protected:
    // The running executable as the tool names it (symbolic links resolved).
    static std::string source() { return fs::canonical(veltoBinary()).string(); }

    // The advice to a user whose SHELL is unset or none that Velto knows by name.
    static std::string advice(const std::string& folder) {
        // For folder root()/tools/bin this yields echo 'export PATH="<root>/tools/bin:$PATH"' >>
        // ~/.profile; the table in a later test shows this form is used for dash, tcsh and an
        // empty SHELL.
        return "PATH update recommended:\n"
               "  echo 'export PATH=\"" + folder + ":$PATH\"' >> ~/.profile\n"
               "  . ~/.profile\n"
               "  Or run via absolute path: " + source() + "\n";
    }

    static std::string linked(const std::string& target) {
        // The first lines of a successful link: target, arrow, canonical source.
        return "Linked velto CLI:\n  " + target + " -> " + source() + "\n";
    }

    std::string linkDestination(const std::string& relative) const {
        // read_symlink returns the stored target without resolving it, so comparing it with
        // source() shows the tool stored the canonical executable path.
        return fs::read_symlink(fs::path(root()) / relative).string();
    }
};

TEST_F(LinkCliCommand, CreatesTheLinkAndItsFolderThenReportsItAlreadyLinked) {
    const std::string folder = root() + "/tools/bin";
    const std::string target = folder + "/velto";

    // The relative target is resolved under root(); the folder is not on PATH, so the output is
    // the link, then "Created directory", then the advice.
    auto first = velto({"link-cli", "--target", "tools/bin/velto"}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, linked(target) + "Created directory: " + folder + "\n" + advice(folder));
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(linkDestination("tools/bin/velto"), source());

    // On PATH (spelled with a trailing "/" and an empty part): no advice.
    auto second = velto({"link-cli", "--target", target}, {{"PATH", "/usr/bin::" + folder + "/"}});
    // The tool treats "<folder>/" as matching the folder and passes over the empty entry between
    // "::", so no advice is printed.
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(second.out, "velto is already linked at " + target + "\n");

    // The advice also follows "already linked", and an environment without PATH gets it too.
    ProcessOptions withoutPath = isolatedOptions(sandbox_.path());
    // With PATH removed, the folder cannot be on it, so the advice follows even the "already
    // linked" line.
    withoutPath.environment.erase("PATH");
    auto third = runProcess(veltoBinary(), {"link-cli", "--target", target}, withoutPath);
    EXPECT_EQ(third.exitStatus, 0) << third.err;
    EXPECT_EQ(third.out, "velto is already linked at " + target + "\n" + advice(folder));
}

// bash and zsh get their own rc file and "source"; fish gets fish_add_path with no export line;
// any other shell, or none, gets ~/.profile and ".".
TEST_F(LinkCliCommand, TheAdviceNamesTheStartUpFileOfTheUsersShellAndTheLinkedBinary) {
    const std::string folder = root() + "/bin";
    const std::string target = folder + "/velto";
    const std::string exportLine = "  echo 'export PATH=\"" + folder + ":$PATH\"' >> ";
    struct Case {
        std::string shell;
        std::string lines;
    };
    const Case cases[] = {
        {"/bin/bash", exportLine + "~/.bashrc\n  source ~/.bashrc\n"},
        {"/usr/bin/zsh", exportLine + "~/.zshrc\n  source ~/.zshrc\n"},
        {"/usr/bin/fish", "  fish_add_path " + folder + "\n"},
        {"/bin/dash", exportLine + "~/.profile\n  . ~/.profile\n"},
        {"/usr/bin/tcsh", exportLine + "~/.profile\n  . ~/.profile\n"},
        {"", exportLine + "~/.profile\n  . ~/.profile\n"},
    };
    for (const Case& c : cases) {
        auto result = velto({"link-cli", "--target", target}, {{"PATH", "/usr/bin:/bin"}, {"SHELL", c.shell}});
        EXPECT_EQ(result.exitStatus, 0) << c.shell << ": " << result.err;
        EXPECT_TRUE(result.out.ends_with("PATH update recommended:\n" + c.lines + "  Or run via absolute path: " +
                                         source() + "\n"))
            << c.shell << ":\n" << result.out;
        // No line of the output mentions "Applications".
        EXPECT_EQ(result.out.find("Applications"), std::string::npos) << result.out;
    }
}

TEST_F(LinkCliCommand, AFolderTheShellWouldSplitOrExpandIsQuotedInTheAdvice) {
    // A folder with a blank, a "$" and a single quote, which a shell would split, expand or end a
    // string at.
    const std::string folder = root() + "/my $tools/it's";
    const std::string target = folder + "/velto";
    struct Case {
        std::string shell;
        std::string lines;
    };
    // Once the start-up file's line is read, PATH begins with the folder as it is.
    const std::string quotedExport = "'export PATH=\"" + root() + "/my \\$tools/it'\\''s:$PATH\"'";
    const Case cases[] = {
        {"/bin/bash", "  echo " + quotedExport + " >> ~/.bashrc\n  source ~/.bashrc\n"},
        {"/usr/bin/fish", "  fish_add_path '" + root() + "/my $tools/it'\\''s'\n"},
    };
    for (const Case& c : cases) {
        auto result = velto({"link-cli", "--target", target}, {{"PATH", "/usr/bin:/bin"}, {"SHELL", c.shell}});
        EXPECT_EQ(result.exitStatus, 0) << c.shell << ": " << result.err;
        EXPECT_NE(result.out.find("PATH update recommended:\n" + c.lines), std::string::npos)
            << c.shell << ":\n" << result.out;
    }

    // What bash appends to its start-up file, read back by a shell, puts the folder first.
    auto result = velto({"link-cli", "--target", target}, {{"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/bash"}});
    const std::string out = result.out;
    // Adding 2 skips the two leading spaces, so the command starts at "echo".
    const auto start = out.find("  echo ") + 2;
    // Ends before " >> ", dropping the redirection to the real start-up file so sh can write to rc
    // inside the sandbox instead.
    const std::string echoLine = out.substr(start, out.find(" >> ", start) - start);
    // sh runs the echo into rc, sources rc, and prints the resulting PATH.
    auto startup = runProcess("/bin/sh", {"-c", echoLine + " > rc && . ./rc && printf %s \"$PATH\""},
                              isolatedOptions(sandbox_.path()));
    EXPECT_EQ(startup.exitStatus, 0) << startup.err;
    // PATH begins with the folder exactly as created, so neither "$tools" was expanded nor the
    // quote lost.
    EXPECT_TRUE(startup.out.starts_with(folder + ":")) << startup.out;
}

TEST_F(LinkCliCommand, ABinaryInAFolderWithBlanksIsQuotedInTheAbsolutePathLine) {
    // A folder name with a blank, a quote, "$HOME" and "!" in the executable's own path.
    const fs::path copy = fs::path(root()) / "My Apps/it's $HOME!/velto";
    fs::create_directories(copy.parent_path());
    fs::copy_file(veltoBinary(), copy);
    auto result = runProcess(copy.string(), {"link-cli", "--target", root() + "/bin/velto"},
                             isolatedOptions(sandbox_.path()));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::string prefix = "  Or run via absolute path: ";
    const auto start = result.out.find(prefix);
    ASSERT_NE(start, std::string::npos) << result.out;
    // The text between the prefix and the end of its line.
    const std::string word = result.out.substr(start + prefix.size(), result.out.find('\n', start) - start - prefix.size());
    // The tool reports the canonical path of the running copy, single-quoted as one word with the
    // inner ' written as '\''.
    EXPECT_EQ(word, "'" + fs::canonical(root()).string() + "/My Apps/it'\\''s $HOME!/velto'");
    // Pasted into a shell, the line runs that binary.
    auto pasted = runProcess("/bin/sh", {"-c", word + " --version"}, isolatedOptions(sandbox_.path()));
    EXPECT_EQ(pasted.exitStatus, 0) << pasted.err;
    EXPECT_EQ(pasted.out, runProcess(veltoBinary(), {"--version"}).out);
}

TEST_F(LinkCliCommand, ATildeTargetIsExpandedAndStandardisedInEveryLine) {
    const std::string folder = home() + "/bin";
    // "~" becomes home(), and "." and the doubled "/" are removed; PATH holds the folder, so no
    // advice is printed.
    auto result = velto({"link-cli", "--target", "~/./bin//velto"}, {{"PATH", folder}});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, linked(folder + "/velto") + "Created directory: " + folder + "\n");
    EXPECT_EQ(linkDestination("home/bin/velto"), source());
}

TEST_F(LinkCliCommand, AFileInTheWayIsReplacedOnlyWithForce) {
    // write returns the path of the file it made, which serves as the target.
    const std::string target = write("bin/velto", "someone else's tool");
    const std::string environmentPath = root() + "/bin";

    for (const std::string& occupant : {std::string("file"), std::string("link")}) {
        if (occupant == "link") {
            fs::remove(target);
            // Swaps the file for a symbolic link so the second pass checks a link as the occupant.
            fs::create_symlink("/bin/sh", target);
        }
        auto refused = velto({"link-cli", "--target", target}, {{"PATH", environmentPath}});
        // Without --force either kind of occupant is refused as a usage error, with nothing on
        // standard output and the occupant unchanged.
        EXPECT_EQ(refused.exitStatus, 64) << occupant;
        EXPECT_EQ(refused.out, "") << occupant;
        EXPECT_EQ(refused.err, validationReport("Target already exists at " + target + ". Use --force to replace it.",
                                                "link-cli", "[OPTIONS]"))
            << occupant;
        if (occupant == "file") {
            EXPECT_EQ(read("bin/velto"), "someone else's tool");
        } else {
            EXPECT_EQ(linkDestination("bin/velto"), "/bin/sh");
        }

        // The occupant is put back in the same form before the forced run.
        fs::remove(target);
        if (occupant == "file") {
            write("bin/velto", "someone else's tool");
        } else {
            fs::create_symlink("/bin/sh", target);
        }
        // With --force, a file or a link at the target is replaced by the new link.
        auto replaced = velto({"link-cli", "--target", target, "--force"}, {{"PATH", environmentPath}});
        EXPECT_EQ(replaced.exitStatus, 0) << occupant << ": " << replaced.err;
        EXPECT_EQ(replaced.out, linked(target)) << occupant;
        EXPECT_EQ(linkDestination("bin/velto"), source()) << occupant;
    }
}

// A folder at the target is refused with the same message and status 64 with and without --force,
// and its contents remain.
TEST_F(LinkCliCommand, AFolderAtTheTargetIsNeverRemoved) {
    write("bin/velto/keep.txt", "kept");
    const std::string target = root() + "/bin/velto";
    for (bool force : {false, true}) {
        std::vector<std::string> arguments = {"link-cli", "--target", target};
        if (force) arguments.push_back("--force");
        auto result = velto(arguments);
        EXPECT_EQ(result.exitStatus, 64) << force;
        EXPECT_EQ(result.err, validationReport("Target already exists at " + target + ". Use --force to replace it.",
                                               "link-cli", "[OPTIONS]"))
            << force;
        EXPECT_EQ(read("bin/velto/keep.txt"), "kept");
    }
}

// A failure of the file system is no usage error: status 1, the message and nothing more.
TEST_F(LinkCliCommand, AFileSystemFailureIsNoUsageError) {
    // The link's folder cannot be created below a regular file.
    write("blocker", "a file");
    // The link's folder would be blocker/bin, which cannot be created because blocker is a regular
    // file.
    auto result = velto({"link-cli", "--target", "blocker/bin/velto"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // Only the start is fixed; the system's reason follows the colon.
    EXPECT_TRUE(result.err.starts_with("Error: Cannot create folder '" + root() + "/blocker/bin': ")) << result.err;
    // A single newline means a single line, with no usage report appended.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(read("blocker"), "a file");
}

// --force whose new link cannot be made (here in a folder the user may not write to) keeps
// the old link and ends with status 1, without a usage hint.
TEST_F(LinkCliCommand, ForceKeepsTheOldLinkWhenTheNewOneCannotBeMade) {
    const fs::path folder = fs::path(root()) / "bin";
    fs::create_directories(folder);
    fs::create_symlink("/bin/sh", folder / "velto");
    // Lets the unprivileged user reach paths inside the sandbox.
    openToOthers(sandbox_.path());
    // Read and search for everyone, write for no one, so the unprivileged user cannot create an
    // entry in the folder.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string target = (folder / "velto").string();
    // The link's source is the running program: a copy the unprivileged user can reach,
    // whatever the modes of the folders above the build.
    const fs::path reachable = sandbox_.path() / "velto-copy";
    // The copy gets read and execute for group and others; perm_options::add keeps the owner's
    // existing bits.
    fs::copy_file(veltoBinary(), reachable);
    fs::permissions(reachable, fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                                   fs::perms::group_exec,
                    fs::perm_options::add);
    // unprivilegedCommand yields the program and arguments that run the copy as another user.
    const auto [program, arguments] =
        unprivilegedCommand(reachable.string(), {"link-cli", "--target", target, "--force"});
    const ProcessResult result = runProcess(program, arguments, isolatedOptions(sandbox_.path()));
    // Gives the owner write access back right after the run, before any check.
    fs::permissions(folder, fs::perms::owner_all);

    EXPECT_EQ(result.exitStatus, 1) << result.err;
    // The message names the target and the system's reason.
    EXPECT_EQ(result.err, "Error: Cannot create symbolic link '" + target + "': Permission denied\n");
    EXPECT_EQ(result.out, "");
    // The old link still points to /bin/sh.
    EXPECT_EQ(linkDestination("bin/velto"), "/bin/sh");
    // The folder holds only that link, so no extra file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace velto::testing
