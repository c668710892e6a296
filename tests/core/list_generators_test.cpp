// The build steps that turn the data lists into headers, on small lists of their own: a good
// list passes, and each bad line stops the step with the list's line named and why. Each
// case runs the step as the build does, with cmake -P.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// What one run of a generator did: whether it made its header, and what it said, its blanks
// (CMake wraps its messages) made single spaces.
struct GeneratorRun {
    // True only when cmake exited normally with status 0 and the header exists afterwards; a
    // script that exits 0 without writing the header still counts as a failure.
    bool succeeded = false;
    // Everything the run printed on stdout and stderr, passed through singleSpaced so expected
    // messages can be found with find.
    std::string said;
};

// Collapses each run of spaces, newlines, tabs and carriage returns into one space and drops
// blanks at the start, so text CMake wrapped anywhere compares equal to one line; for example "
// a\n\n  b\t" gives "a b " with one trailing space.
std::string singleSpaced(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            // A space is added only after a non-blank character, which merges consecutive blanks
            // and keeps leading ones out.
            out += ' ';
        }
    }
    return out;
}

// A folder of its own for one test's lists and headers, gone with the test.
class Scratch {
public:
    // mkdtemp replaces the six X's in place with a unique suffix and creates the directory; if it
    // fails, dir_ stays an empty path.
    Scratch() {
        // The pattern is a mutable std::string because mkdtemp writes the chosen name into its
        // buffer through data().
        std::string pattern = (fs::temp_directory_path() / "tessaly-lists-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
    }
    ~Scratch() {
        // The error_code overload keeps a failing removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path file(const std::string& name) const { return dir_ / name; }

    // Writes list as the file name and runs script on it with the definitions given.
    GeneratorRun generate(const std::string& script, const std::string& name,
                          const std::string& list, const std::string& definitions) {
        // Binary mode hands the list's bytes and line endings to the script unchanged; the
        // temporary stream is closed at the end of this statement, before cmake reads the file.
        std::ofstream(file(name), std::ios::binary) << list;
        // Each path is single-quoted for the shell, and all -D definitions come before -P because
        // cmake only applies definitions given ahead of the script; 2>&1 folds stderr, where
        // CMake's error messages go, into the captured text.
        const std::string command = std::string("'") + TESSALY_CMAKE_COMMAND + "' -DLIST='" +
                                    file(name).string() + "' -DHEADER='" +
                                    file(name + ".h").string() + "' " + definitions + " -P '" +
                                    TESSALY_CMAKE_SCRIPTS + "/" + script + "' 2>&1";
        GeneratorRun run;
        // If popen fails, the run comes back with succeeded false and nothing said.
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        char buffer[4096];
        std::string output;
        // Reads until fread returns 0, appending exactly the n bytes each read gave.
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, n);
        }
        // pclose yields a wait status, so WIFEXITED rules out a cmake killed by a signal before
        // its exit code is read.
        const int status = pclose(pipe);
        run.succeeded =
            WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(file(name + ".h"));
        run.said = singleSpaced(output);
        return run;
    }

private:
    fs::path dir_;
};

// One bad list: a label for failure output, the whole list text, and the message tail expected
// right after the list file's name and a colon.
struct BadList {
    const char* what;
    std::string list;
    std::string says;  // after "<list>:", blanks single
};

// Hands the script the iconv command, which is what lets it reject a charset name iconv does not
// know.
GeneratorRun serverTable(Scratch& scratch, const std::string& list) {
    return scratch.generate("whois_server_table.cmake", "servers.list", list,
                            std::string("-DICONV='") + TESSALY_ICONV_COMMAND + "'");
}

// Runs the text-list script on phrases.list with NAME set to phrases.
GeneratorRun textList(Scratch& scratch, const std::string& list) {
    return scratch.generate("text_list.cmake", "phrases.list", list, "-DNAME=phrases");
}

TEST(WhoisServerTableGenerator, NamesTheLineOfEachMistake) {
    const std::string good =
        "@registrar  whois.example.net\n"
        "com         @registrar\n"
        "de          whois.denic.example\n";
    const std::string options = good + "[server options]\n";
    const BadList cases[] = {
        {"three fields", good + "nl whois.nl.example extra\n",
         "4: \"nl whois.nl.example extra\" is not \"key host\""},
        {"an unknown server name", good + "nl @nosuch\n", "4: the server name @nosuch is unknown"},
        {"no host name", good + "nl whois_nl\n", "4: \"whois_nl\" is no host name"},
        {"a key in capitals", good + "NL whois.nl.example\n",
         "4: the key \"NL\" has upper-case letters"},
        {"a key with a dot", good + "co.uk whois.uk.example\n", "4: the key \"co.uk\" holds a dot"},
        {"a key twice", good + "com whois.other.example\n",
         "4: the key \"com\" is already on line 2"},
        {"a host for two keys", good + "at whois.denic.example\n",
         "4: whois.denic.example is also the server of \"de\""},
        {"a name nobody uses", good + "@unused whois.unused.example\n",
         "end: the server name @unused is defined but no key uses it"},
        {"another section", good + "[servers]\n", "4: \"[servers]\" is no section"},
        {"a server without options", options + "whois.arin.net\n",
         "5: whois.arin.net has no option"},
        {"an unknown option", options + "whois.arin.net query=\"n + %s\"\n",
         "5: the option \"query\" is unknown"},
        {"an option twice",
         options + "whois.arin.net address-query=\"n + %s\" address-query=\"%s\"\n",
         "5: the option address-query is given twice"},
        {"a question without %s", options + "whois.arin.net address-query=\"n +\"\n",
         "5: the address-query \"n +\" needs exactly one %s"},
        {"a question with two", options + "whois.arin.net domain-query=\"%s %s\"\n",
         "5: the domain-query \"%s %s\" needs exactly one %s"},
        {"an unknown charset", options + "whois.jprs.jp charset=NO-SUCH-CHARSET\n",
         "5: iconv knows no charset \"NO-SUCH-CHARSET\""},
        {"a server's options twice",
         options + "whois.arin.net charset=US-ASCII\nwhois.arin.net domain-query=\"%s\"\n",
         "6: whois.arin.net has options on line 5 already"},
        {"a key among the options", options + "nl whois.nl.example\n", "5: \"nl\" is no host name"},
    };
    // Each run rewrites the same servers.list and leaves the passing run's header in place, so a
    // bad run is judged failed through cmake's exit status.
    Scratch scratch;
    // The good list plus one valid options line must pass first, so each later failure comes from
    // its own appended line.
    const GeneratorRun passes = serverTable(
        scratch, options + "whois.jprs.jp  charset=ISO-2022-JP  domain-query=\"%s/e\"\n");
    ASSERT_TRUE(passes.succeeded) << passes.said;
    for (const BadList& c : cases) {
        const GeneratorRun run = serverTable(scratch, c.list);
        EXPECT_FALSE(run.succeeded) << c.what;
        // Searching for "servers.list:" plus the tail pins both the file and the line number in
        // the message.
        EXPECT_NE(run.said.find("servers.list:" + c.says), std::string::npos)
            << c.what << ": " << run.said;
    }
}

TEST(TextListGenerator, NamesTheLineOfAnItemThatWouldNeverBeFound) {
    const BadList cases[] = {
        {"the same item in other capitals", "No match for\nNOT FOUND\nno MATCH for\n",
         "3: \"no MATCH for\" is the item of line 1 but for the case of its letters"},
        {"an item that holds an earlier one", "# a comment\nNOT FOUND\nDomain not found\n",
         "3: \"Domain not found\" holds the item of line 2 in some case"},
        {"a byte outside printable ASCII", "No match for\nnicht gefunden \xC3\xA4\n",
         "2: only printable ASCII may stand in a line"},
        {"no item at all", "# only a comment\n\n", " no item"},
    };
    // One folder serves every case; each run overwrites phrases.list.
    Scratch scratch;
    // An item may hold a later one: it is found first, and says more.
    const GeneratorRun passes =
        textList(scratch, "The queried object does not exist\nObject does not exist\n");
    ASSERT_TRUE(passes.succeeded) << passes.said;
    for (const BadList& c : cases) {
        const GeneratorRun run = textList(scratch, c.list);
        EXPECT_FALSE(run.succeeded) << c.what;
        EXPECT_NE(run.said.find("phrases.list:" + c.says), std::string::npos)
            << c.what << ": " << run.said;
    }
}

}  // namespace
}  // namespace tessaly
