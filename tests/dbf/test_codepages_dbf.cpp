// Tables whose header names another code page, written by python3-dbf as a
// user's other tools would, read and extended by the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/test_dbf_support.h"

using namespace dk;
using namespace dk::testsupport;

namespace {

const char* kPython = "/usr/bin/python3";

// True when the interpreter is executable and `import dbf` exits with status 0; its output is
// discarded.
bool pythonDbfPresent() {
    return ::access(kPython, X_OK) == 0 &&
           std::system((std::string(kPython) + " -c 'import dbf' >/dev/null 2>&1").c_str()) == 0;
}

// Writes the script to script.py in the current directory, runs it with stderr merged into stdout
// and returns everything printed. If popen fails the result is empty, so a comparison with "ok\n"
// fails.
std::string runPython(const std::string& script) {
    spit("script.py", script);
    std::string out;
    if (FILE* p = ::popen((std::string(kPython) + " script.py 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST(CodePageTables, ReadAndWrittenInTheCodePageTheHeaderNames) {
    if (!pythonDbfPresent()) GTEST_SKIP() << "needs /usr/bin/python3 with python3-dbf";
    // Each pass uses a fresh directory. Python writes a row in that code page, the engine must
    // read the header's code page and return the text as code page 437, then write new text that
    // python must read back in its own code page.
    for (const char* cp : {"cp1252", "cp850", "cp437"}) {
        SCOPED_TRACE(cp);
        TempDir dir;
        ASSERT_EQ(runPython(std::string(R"(
import dbf
t = dbf.Table('theirs.dbf', 'firm C(20)', dbf_type='db3', codepage=')") + cp + R"(')
t.open(dbf.READ_WRITE)
t.append(('J\u00fcrgen \u00c9t\u00e9',))
t.close()
print('ok')
)"), "ok\n");
        auto t = openTable("theirs.dbf", false);
        EXPECT_STREQ(codePageName(t->codePage()), cp);
        t->go(1);
        // The C(20) field comes back padded with spaces to its width.
        EXPECT_EQ(t->str("FIRM"), padRight("J\x81rgen \x90t\x82", 20));  // as code page 437
        ASSERT_TRUE(t->rlock());
        ASSERT_TRUE(t->put("FIRM", std::string("M\x81ller \x84")));  // u and a umlaut
        // The engine's table is released before python reads the file.
        t.reset();
        EXPECT_EQ(runPython(R"(
import dbf
t = dbf.Table('theirs.dbf'); t.open(dbf.READ_ONLY)
print(str(t.codepage).split()[0], ascii(t[0].firm.rstrip()))
)"),
                  std::string(cp) + " 'M\\xfcller \\xe4'\n");
    }
}

// No mark at all (byte 29 zero) is code page 437, as before the mark existed.
TEST(CodePageTables, NoMarkStaysCodePage437) {
    TempDir dir;
    Table::create("T.DKT", {{"NAME", FieldType::Char, 8}});
    {
        auto t = openTable("T.DKT", true);
        ASSERT_TRUE(t->append());
        t->put("NAME", std::string("\x81\x9a"));
    }
    std::string bytes = slurp("T.DKT");
    bytes[29] = 0;
    spit("T.DKT", bytes);
    auto t = openTable("T.DKT", false);
    EXPECT_EQ(t->codePage(), CodePage::Cp437);
    t->go(1);
    EXPECT_EQ(t->str("NAME"), padRight("\x81\x9a", 8));
}

}  // namespace
