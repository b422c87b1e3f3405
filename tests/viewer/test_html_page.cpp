/*
 * Checks how a page is built and stored: text is escaped, wrapped in one of two fixed templates,
 * and written to disk. The escape and template tests compare whole strings, so a changed byte in
 * the output fails. The file tests share a fixture that gives each test its own temporary
 * directory, and look at content, mode bits, links and leftovers there after a write.
 */
#include "viewer/html_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vell;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p)
{
    // The stream iterators copy raw bytes, zeros and line ends included. A file that can't be
    // opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& data)
{
    // Truncates and refills an existing file in place, so its mode stays as it was.
    std::ofstream(p, std::ios::binary) << data;
}

mode_t mode_of(const fs::path& p)
{
    struct stat st {};
    // lstat looks at a link itself, not its target. EXPECT is used because ASSERT needs a void
    // function.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// A fresh directory under the system's temporary one, removed afterwards.
class PageFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vell-page-XXXXXX").string();
        // mkdtemp overwrites the X's in the buffer, so the finished name is known only after this
        // call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // Reaches the top directory alone; a test that locks a subdirectory must unlock it itself.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    fs::path dir;
};

} // namespace

TEST(EscapeHtml, Table)
{
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"<>&", "&lt;&gt;&amp;"},
        // An entity already in the text gets its "&" escaped once, no more.
        {"&amp;", "&amp;amp;"},
        {"&lt;tag&gt;", "&amp;lt;tag&amp;gt;"},
        {"&&", "&amp;&amp;"},
        {"\"quotes\" 'stay'", "\"quotes\" 'stay'"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_html(c.text), c.expected) << c.text;
}

TEST(Page, TemplatesByteForByte)
{
    EXPECT_EQ(make_page("a &lt; b", true),
              "<!doctype html><html><head><meta charset=\"utf-8\" /></head>"
              "<body style=\"padding:1px;margin:1px;\"><pre style=\"font:normal 12pt Arial;\">"
              "a &lt; b</pre></body></html>");
    // This template ends inside an open html tag, so the data must begin with the rest of that
    // tag; here the first character closes it.
    EXPECT_EQ(make_page("><body><b>x</b></body>", false),
              "<!doctype html><html><head><meta charset=\"utf-8\" /></head>"
              "<body style=\"padding:1px;margin:1px;font:normal 12px Arial;\"><html "
              "><body><b>x</b></body></html></body></html>");
    EXPECT_EQ(page_prefix_pre.size(), 133u);
    EXPECT_EQ(page_prefix_html.size(), 125u);
    // Data goes in as it is: no conversion, zero bytes kept.
    const std::string odd("\xFF\0<", 3);
    // The explicit length 3 keeps the zero byte in odd; without it the string would end after the
    // first byte.
    EXPECT_EQ(make_page(odd, true), std::string(page_prefix_pre) + odd + "</pre></body></html>");
}

TEST_F(PageFile, WritesExactBytesOwnerOnly)
{
    const std::string path = (dir / "tmp.htm").string();
    const std::string page = make_page(std::string("x\0y", 3), true);
    std::string error = "untouched";
    ASSERT_TRUE(write_page_file(path, page, &error));
    // Success leaves the caller's error string alone.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(read_file(path), "<!doctype html><html><head><meta charset=\"utf-8\" /></head>"
                               "<body style=\"padding:1px;margin:1px;\"><pre style=\"font:normal 12pt Arial;\">" +
                                   std::string("x\0y", 3) + "</pre></body></html>");
    EXPECT_EQ(mode_of(path), 0600u);

    // Overwriting a longer, world-readable page: shorter content, owner only.
    ::chmod(path.c_str(), 0644);
    // Refilling in place keeps mode 0644, so the 0600 below must come from write_page_file.
    write_file(path, std::string(5000, 'z'));
    ASSERT_TRUE(write_page_file(path, "short", nullptr));
    EXPECT_EQ(read_file(path), "short");
    EXPECT_EQ(mode_of(path), 0600u);

    // No temporary files are left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(PageFile, ReplacesLinksInsteadOfWritingThroughThem)
{
    const fs::path target = dir / "elsewhere.txt";
    write_file(target, "keep me");
    ::chmod(target.c_str(), 0644);
    const fs::path page = dir / "tmp.htm";

    fs::create_symlink(target, page);
    ASSERT_TRUE(write_page_file(page.string(), "page", nullptr));
    EXPECT_FALSE(fs::is_symlink(page));
    EXPECT_EQ(read_file(page), "page");
    EXPECT_EQ(read_file(target), "keep me");

    fs::remove(page);
    // A hard link shares its data with the target, so writing in place would change both names.
    fs::create_hard_link(target, page);
    ASSERT_TRUE(write_page_file(page.string(), "page 2", nullptr));
    EXPECT_EQ(read_file(page), "page 2");
    EXPECT_EQ(read_file(target), "keep me");
    EXPECT_EQ(mode_of(page), 0600u);
}

TEST_F(PageFile, FailureGivesReasonAndKeepsOldFile)
{
    std::string error;
    EXPECT_FALSE(write_page_file((dir / "missing" / "tmp.htm").string(), "x", &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(write_page_file((dir / "missing" / "tmp.htm").string(), "x", nullptr));

    // A directory in the way of the name.
    fs::create_directory(dir / "tmp.htm");
    // Cleared so that the text found below must come from the second failure.
    error.clear();
    EXPECT_FALSE(write_page_file((dir / "tmp.htm").string(), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(dir / "tmp.htm"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A read-only directory stops everyone but root.
    if (::geteuid() != 0) {
        const fs::path ro = dir / "ro";
        fs::create_directory(ro);
        write_file(ro / "tmp.htm", "old");
        // Without write permission no entry can be added or replaced here, though the old file can
        // still be read.
        fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(write_page_file((ro / "tmp.htm").string(), "new", &error));
        EXPECT_EQ(error, "Permission denied");
        EXPECT_EQ(read_file(ro / "tmp.htm"), "old");
        // Restored so that TearDown can delete the file inside.
        fs::permissions(ro, fs::perms::owner_all);
    }
}
