/*
 * Unit tests of the package rules that need no files, windows or registry: how a task list is read
 * and looked up, how the checklist merges an earlier list with a run's files and folders, when the
 * assistant's logon start is written, and which scanned folders belong to an installation. Every
 * test runs a table of cases, each through a fresh object, so nothing carries over from one case
 * to the next. The expected values are literal texts, so any change to a format these classes
 * write or accept fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/Autostart.h"
#include "package/Checklist.h"
#include "package/InstalledFolders.h"
#include "package/TaskList.h"

// The plain text rules of applying a package: the task list, the checklist
// and the assistant's logon start.

TEST(TaskList, EachLineGivesItsPathATask) {
    // text is a whole task list, key the path looked up in it, and task the answer expected from
    // TaskFor; "" means the path has no task of its own, which TaskKind reads as Copy.
    struct Case {
        const char* text;
        const char* key;
        const char* task;
    };
    // Path and task are split at '=', ':', a blank or a tab, and a run of them counts as one
    // split. CR, LF, CR LF and blank lines all end a line. A lookup matches whole paths only, so
    // "\\bin\\tolvek.exe" does not find the "\\tolvek.exe" line. A blank inside a path splits the
    // line there: "\\my file.txt=patch" gives "\\my" the task "file.txt=patch".
    const Case cases[] = {
        {"\\tolvek.exe=patch", "\\tolvek.exe", "patch"},
        {"\\bin\\x.dll ignore", "\\bin\\x.dll", "ignore"},
        {"\\a.txt:patch", "\\a.txt", "patch"},
        {"\\a.txt\tignore", "\\a.txt", "ignore"},
        {"\\a.txt \t= patch", "\\a.txt", "patch"},  // a run of separators is one
        {"\\a.txt", "\\a.txt", ""},                 // only the path: copy
        {"\\a.txt=", "\\a.txt", ""},
        {"\\a.txt=patch\r\n\\b.txt=ignore\r\n", "\\b.txt", "ignore"},
        {"\\a.txt=patch\n\n\\b.txt=ignore", "\\b.txt", "ignore"},
        {"\\a.txt=patch\r\\b.txt=ignore", "\\b.txt", "ignore"},
        {"\\a.txt=patch\n\\a.txt=ignore", "\\a.txt", "patch"},  // the first line wins
        {"\\tolvek.exe=patch", "\\bin\\tolvek.exe", ""},
        {"\\my file.txt=patch", "\\my file.txt", ""},  // a separator in the path: no task
        {"\\my file.txt=patch", "\\my", "file.txt=patch"},
        {"", "\\a.txt", ""},
    };
    // Every text here must parse and leave the error empty, the empty text included; only the
    // lookup differs from case to case.
    for (const Case& c : cases) {
        TaskList tasks;
        SString error;
        ASSERT_TRUE(tasks.Parse(c.text, error)) << c.text;
        EXPECT_STREQ(c.task, tasks.TaskFor(c.key)) << c.text << " | " << c.key;
        EXPECT_STREQ("", error.Text());
    }
}

// Windows paths ignore letter case and take both separators, with or
// without the leading one: each of these lines keeps the user's settings.
TEST(TaskList, PathsMatchAsWindowsComparesThem) {
    // Each line names one file with a different case, a different separator or no leading
    // backslash. Each key must find "patch" in each of them, while a longer name (".bak") and the
    // same file name in another folder find nothing.
    const char* const lines[] = {
        "\\data\\user-settings.cfg patch", "\\Data\\User-Settings.cfg patch",
        "data\\user-settings.cfg patch",    "/data/user-settings.cfg patch",
        "DATA/USER-SETTINGS.CFG=patch",      "\\data/user-settings.cfg\tpatch",
    };
    const char* const keys[] = {"\\data\\user-settings.cfg", "\\Data\\User-Settings.cfg", "\\DATA\\user-settings.cfg"};
    for (const char* line : lines) {
        TaskList tasks;
        SString error;
        ASSERT_TRUE(tasks.Parse(line, error)) << line;
        for (const char* key : keys) EXPECT_STREQ("patch", tasks.TaskFor(key)) << line << " | " << key;
        EXPECT_STREQ("", tasks.TaskFor("\\data\\user-settings.cfg.bak")) << line;
        EXPECT_STREQ("", tasks.TaskFor("\\user-settings.cfg")) << line;
    }
}

TEST(TaskList, TasksOtherThanCopyAndPatchAreIgnored) {
    struct Case {
        const char* task;
        FileTask kind;
    };
    // Only two spellings have a kind of their own: "" is Copy and "patch" is Patch. Everything
    // else maps to Ignore, so a typo, another case or a trailing blank leaves the file alone
    // instead of copying it.
    const Case cases[] = {
        {"", FileTask::Copy},           {"patch", FileTask::Patch},  {"ignore", FileTask::Ignore},
        {"Patch", FileTask::Ignore},    {"copy", FileTask::Ignore},  {"patch ", FileTask::Ignore},
        {"delete", FileTask::Ignore},
    };
    for (const Case& c : cases) EXPECT_EQ(c.kind, TaskKind(c.task)) << "'" << c.task << "'";
}

TEST(TaskList, LinesThatLeadOutsideAreRefused) {
    // Refused: ".." steps that climb above the installation folder, drive letters with or without
    // a backslash (also after leading blanks), UNC and device paths, and a second slash right
    // after the leading one.
    const char* const refused[] = {
        "\\..\\evil.dll=patch",     "\\a\\..\\..\\evil.dll",  "\\a/../../evil.dll ignore",
        "\\..",                     "C:\\evil.dll=patch",     "c:evil.dll",
        "D:/evil.dll",              "  E:\\evil.dll",         "\\\\server\\share\\evil.dll",
        "//server/share/evil.dll",  "\\\\?\\C:\\evil.dll",    "\\/server/evil.dll",
    };
    // Each refused line sits between two good ones. Parsing must fail as a whole, the error text
    // must be exactly the refused line, and the good line before it must not be kept (Count is 0),
    // so a bad list never yields part of its tasks.
    for (const char* line : refused) {
        TaskList tasks;
        SString error;
        const std::string text = std::string("\\good.txt=patch\r\n") + line + "\r\n\\after.txt=ignore";
        EXPECT_FALSE(tasks.Parse(text.c_str(), error)) << line;
        EXPECT_STREQ(line, error.Text());
        EXPECT_EQ(0, tasks.Count()) << line;
        EXPECT_STREQ("", tasks.TaskFor("\\good.txt")) << line;
    }
    // Dots that are not a whole ".." step are ordinary names, and "." stays inside the folder;
    // each line is looked up again by the spelling it was written with.
    const char* const accepted[] = {"\\a..b\\x.dll", "\\..a", "\\a..", "\\.\\x.dll", "\\a\\...\\x"};
    for (const char* line : accepted) {
        TaskList tasks;
        SString error;
        EXPECT_TRUE(tasks.Parse((std::string(line) + "=patch").c_str(), error)) << line;
        EXPECT_STREQ("patch", tasks.TaskFor(line)) << line;
    }
}

TEST(Checklist, BeforeAndAfterARun) {
    struct Case {
        const char* name;
        const char* before;               // the earlier checklist's text
        std::vector<std::string> added;   // files, in the order the run handles them
        std::vector<std::string> folders; // as a scan might find them
        const char* after;
    };
    // Rules shown by the cases: [File] lines of the earlier list keep their order and come first,
    // and a file already listed is not added again; earlier [Folder] lines are dropped and only
    // the folders passed to SetFolders are written; files always precede folders; repeated lines,
    // other tags, "[file]" and "[File]=" lines are dropped; CR LF comes out as LF; letter case is
    // kept, so "read me.txt" and "Read Me.txt" are two lines. Folders come children first,
    // otherwise in name order: a\b\d, a\b, a\c, a, ab, b, c.
    const Case cases[] = {
        {"a new installation", "",
         {"C:\\P\\tolvek.exe", "C:\\P\\iref.txt", "C:\\P\\Uninstaller.txt"},
         {},
         "[File] C:\\P\\tolvek.exe\n[File] C:\\P\\iref.txt\n[File] C:\\P\\Uninstaller.txt\n"},
        {"earlier files stay first, earlier folders are replaced",
         "[File] C:\\P\\old.dll\n[File] C:\\P\\tolvek.exe\n[Folder] C:\\P\\gone\n",
         {"C:\\P\\new.dll", "C:\\P\\tolvek.exe"},
         {"C:\\P\\bin"},
         "[File] C:\\P\\old.dll\n[File] C:\\P\\tolvek.exe\n[File] C:\\P\\new.dll\n"
         "[Folder] C:\\P\\bin\n"},
        {"files before folders whatever the earlier order",
         "[Folder] C:\\P\\a\n[File] C:\\P\\a\\x.txt\n",
         {},
         {"C:\\P\\a"},
         "[File] C:\\P\\a\\x.txt\n[Folder] C:\\P\\a\n"},
        {"CR LF, repeated and foreign lines of an earlier list",
         "[File] C:\\P\\a.txt\r\n[Other] C:\\P\\x\r\n[File] C:\\P\\a.txt\r\njunk\r\n"
         "[File]=C:\\P\\b.txt\r\n[file] C:\\P\\c.txt\r\n",
         {"C:\\P\\b.txt"},
         {},
         "[File] C:\\P\\a.txt\n[File] C:\\P\\b.txt\n"},
        {"paths with spaces and case kept as they are",
         "[File] C:\\Program Files\\tolvek\\read me.txt\n",
         {"C:\\Program Files\\tolvek\\Read Me.txt"},
         {"C:\\Program Files\\tolvek\\my data"},
         "[File] C:\\Program Files\\tolvek\\read me.txt\n"
         "[File] C:\\Program Files\\tolvek\\Read Me.txt\n"
         "[Folder] C:\\Program Files\\tolvek\\my data\n"},
        {"folders deepest first",
         "",
         {},
         {"C:\\P\\a", "C:\\P\\a\\b", "C:\\P\\c", "C:\\P\\a\\b\\d", "C:\\P\\b", "C:\\P\\a\\c",
          "C:\\P\\ab"},
         "[Folder] C:\\P\\a\\b\\d\n[Folder] C:\\P\\a\\b\n[Folder] C:\\P\\a\\c\n[Folder] C:\\P\\a\n"
         "[Folder] C:\\P\\ab\n[Folder] C:\\P\\b\n[Folder] C:\\P\\c\n"},
        {"the same update again adds nothing",
         "[File] C:\\P\\tolvek.exe\n[File] C:\\P\\Uninstaller.txt\n[Folder] C:\\P\\bin\n",
         {"C:\\P\\tolvek.exe", "C:\\P\\Uninstaller.txt"},
         {"C:\\P\\bin", "C:\\P\\bin"},
         "[File] C:\\P\\tolvek.exe\n[File] C:\\P\\Uninstaller.txt\n[Folder] C:\\P\\bin\n"},
    };
    // Load, then each AddFile, then SetFolders, then Text: one call order for every case.
    for (const Case& c : cases) {
        Checklist checklist;
        checklist.Load(c.before);
        for (const std::string& file : c.added) checklist.AddFile(file.c_str());
        checklist.SetFolders(c.folders);
        EXPECT_STREQ(c.after, checklist.Text().Text()) << c.name;
    }
}

TEST(Checklist, EveryFolderComesAfterTheFoldersInsideIt) {
    // Seven folders nested up to four deep, with an unrelated one at each level.
    std::vector<std::string> folders = {"C:\\P\\z", "C:\\P\\z\\y\\x", "C:\\P\\a\\b",
                                        "C:\\P\\z\\y", "C:\\P\\a",     "C:\\P\\a\\b\\c\\d",
                                        "C:\\P\\a\\b\\c"};
    // std::next_permutation walks every order that follows the starting one lexicographically and
    // stops when it wraps round to the sorted order, so many input orders are checked against one
    // rule.
    do {
        Checklist checklist;
        checklist.SetFolders(folders);
        const std::vector<std::string>& sorted = checklist.Folders();
        ASSERT_EQ(folders.size(), sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i) {
            for (size_t j = i + 1; j < sorted.size(); ++j) {
                // find returns 0 only when sorted[j] begins with sorted[i] plus a backslash, that
                // is when it lies inside sorted[i]; the added backslash keeps "C:\\P\\a" from
                // counting "C:\\P\\ab" as inside it.
                ASSERT_NE(0u, sorted[j].find(sorted[i] + "\\"))
                    << sorted[i] << " is listed before " << sorted[j] << ", which lies inside it";
            }
        }
    } while (std::next_permutation(folders.begin(), folders.end()));
}

TEST(Autostart, AnUpdateWritesTheEntryWhenAskedOrWhenItPointsElsewhere) {
    // The wanted entry is the quoted path of tolvekAssistant.exe in the given folder; the quotes
    // keep a path with blanks one command.
    const SString wanted = AssistantAutostartEntry("C:\\Games\\tolvek");
    EXPECT_STREQ("\"C:\\Games\\tolvek\\tolvekAssistant.exe\"", wanted.Text());
    struct Case {
        bool requested;
        const char* current;
        bool write;
    };
    // The entry is written when the user asks for it, or when an entry exists and its text differs
    // from the wanted one. The comparison is exact text, so the same path without quotes counts as
    // different.
    const Case cases[] = {
        {false, "", false},  // turned off, or never on: stays so
        {true, "", true},
        {false, "\"C:\\Games\\tolvek\\tolvekAssistant.exe\"", false},
        {true, "\"C:\\Games\\tolvek\\tolvekAssistant.exe\"", true},
        {false, "\"D:\\Old\\tolvek\\tolvekAssistant.exe\"", true},  // the installation moved
        {false, "C:\\Games\\tolvek\\tolvekAssistant.exe", true},    // unquoted is different
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.write, ShouldWriteAutostart(c.requested, c.current, wanted.Text()))
            << c.requested << " " << c.current;
    }
}

// A folder the installation made holds one of its files; one that holds
// none, or lies outside the installation folder, is the user's.
TEST(InstalledFolders, OnlyFoldersInsideThatHoldAFileOfTheChecklist) {
    // The checklist's files are given with mixed case and either separator.
    const std::vector<std::string> files = {"D:\\Games\\tolvek.exe", "D:\\Games\\Data\\Sub\\a.bin",
                                            "d:/games/lib/b.dll"};
    // Candidates include a folder that holds files only in a subfolder (Data), a candidate with a
    // trailing backslash, one with no files (Empty, Music), the installation folder itself, the
    // drive root, folders whose names merely begin like it (Games2, GamesData), and one on another
    // drive.
    const std::vector<std::string> candidates = {
        "D:\\Games\\Data\\Sub", "D:\\Games\\Data", "D:\\GAMES\\LIB\\", "D:\\Games\\Music",
        "D:\\Games\\Data\\Empty", "D:\\Games", "D:\\", "D:\\Games2\\Data", "C:\\Users\\anna\\Links",
        "D:\\GamesData"};
    // Kept: D:\\Games\\Data, which holds a listed file only through Sub, and the candidates as
    // they were given, trailing backslash and case included. The installation folder itself is not
    // kept although it holds tolvek.exe.
    const std::vector<std::string> kept = {"D:\\Games\\Data\\Sub", "D:\\Games\\Data", "D:\\GAMES\\LIB\\"};
    EXPECT_EQ(kept, FoldersOfTheInstallation("D:\\Games\\", candidates, files));
    // The installation folder in lower case with forward slashes and no trailing one gives the
    // same answer; an empty one gives nothing.
    EXPECT_EQ(kept, FoldersOfTheInstallation("d:/games", candidates, files));
    EXPECT_TRUE(FoldersOfTheInstallation("", candidates, files).empty());
}
