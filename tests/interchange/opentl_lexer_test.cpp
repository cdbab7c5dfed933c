// The OpenTL tokens and argument readers: blanks anywhere between items, quoted texts, fixed
// texts, numbers by kind and range, and unknown items skipped with their bracketed contents.
#include "interchange/opentl_lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mizar::interchange {
namespace {

// Runs the tokenizer over text held in memory. The read callback serves byte ranges of the string,
// and the alert callback records each message and replies from a queue. A test calls NextToken and
// the argument readers in the order of the text, since each call goes on where the last one
// stopped.
struct Text {
    std::string bytes;
    std::vector<std::string> alerts;
    std::vector<int32_t> answers;
    bool off = false;
    // Both callbacks capture this, so a Text has to stay where it was built.
    OpenTlLexer lexer{[this](char* b, int64_t at, int32_t n) {
                          // The sign is tested before the casts: at -1 with n 1 the unsigned sum
                          // would wrap to 0 and pass the size check.
                          if (at < 0 || size_t(at) + size_t(n) > bytes.size()) return -39;
                          std::memcpy(b, bytes.data() + at, size_t(n));
                          return 0;
                      },
                      [this](const std::string& t) {
                          alerts.push_back(t);
                          // With no answers queued, an alert is answered 1.
                          const int32_t a = answers.empty() ? 1 : answers.front();
                          if (!answers.empty()) answers.erase(answers.begin());
                          return a;
                      }};
    explicit Text(std::string b) : bytes(std::move(b)) { lexer.unknown_warnings_off = &off; }
};

TEST(OpenTlLexer, TokensWithBlanksAnywhere) {
    Text t(" PJNM\n ( \"  Song 1\" )\r\n\tSMRT (\n 33 ) TKLS{ }#");
    // Token numbers are positions in kOpenTlTokenTable, so reordering that table changes the
    // literals here.
    EXPECT_EQ(t.lexer.NextToken(), 4);
    std::string name;
    ASSERT_TRUE(t.lexer.ReadString(&name));
    // The two blanks after the opening quote are dropped, the one inside the name stays.
    EXPECT_EQ(name, "Song 1");
    EXPECT_EQ(t.lexer.NextToken(), 7);
    int64_t v = 0;
    ASSERT_TRUE(t.lexer.ReadNumber(2, nullptr, &v));
    EXPECT_EQ(v, 33);
    EXPECT_EQ(t.lexer.NextToken(), 5);
    EXPECT_EQ(t.lexer.NextToken(), 48);
    EXPECT_EQ(t.lexer.NextToken(), 49);
    EXPECT_EQ(t.lexer.NextToken(), kOpenTlHash);
    EXPECT_EQ(t.lexer.NextToken(), kOpenTlEnd);
}

TEST(OpenTlLexer, ArgumentsByKind) {
    struct Case {
        const char* text;
        // Values from 0 up go to ReadNumber unchanged: 0 takes 1.5, 1 takes 4294967296, and 2
        // refuses that number as too large.
        int kind; // -1 fixed text of 6, -2 string
        bool ok;
    };
    for (const Case& c :
         {Case{"(\"FAT-32\")", -1, true}, Case{"(\"FAT\")", -1, true}, Case{"(\"FAT-32x\")", -1, false},
          Case{"( \"abc\" )", -2, true}, Case{"(\"abc)", -2, false}, Case{"(12)", 2, true},
          Case{"( -7 )", 2, true}, Case{"(4294967296)", 2, false}, Case{"(4294967296)", 1, true},
          Case{"(1.5)", 0, true}, Case{"(1,5)", 0, false}, Case{"()", 2, false}, Case{"(12x)", 2, false},
          Case{"(123456789012345678901234567890123)", 1, false}}) {
        Text t(c.text);
        bool ok = false;
        if (c.kind == -1) {
            char buffer[6];
            ok = t.lexer.ReadFixedString(buffer, 6);
        } else if (c.kind == -2) {
            std::string s;
            ok = t.lexer.ReadString(&s);
        } else {
            double d = 0;
            int64_t v = 0;
            ok = t.lexer.ReadNumber(c.kind, &d, &v);
        }
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    Text fat("(\"FAT\")");
    // One byte more than is read, zeroed, so that a text filling all six would still end in a
    // null.
    char buffer[7] = {};
    ASSERT_TRUE(fat.lexer.ReadFixedString(buffer, 6));
    EXPECT_STREQ(buffer, "FAT");
}

TEST(OpenTlLexer, UnknownItemsAreSkippedWithAWarningInPassTwoOnly) {
    Text one("ZZZZ{a{b}c} ABCD( x ( y ) ) SMRT");
    EXPECT_EQ(one.lexer.NextToken(), 7);
    EXPECT_TRUE(one.alerts.empty());
    Text two("ZZZZ{a{b}c} YYYY{} SMRT");
    two.lexer.pass = 2;
    // Answer 2 picks the second button, which sets off through the pointer; YYYY is then skipped
    // without an alert.
    two.answers = {2};
    EXPECT_EQ(two.lexer.NextToken(), 7);
    EXPECT_EQ(two.alerts,
              std::vector<std::string>{"[1][Skipping unknown token \"ZZZZ\"][OK|No more warnings]"});
    EXPECT_TRUE(two.off);
    // An item without its brackets, or one that never closes, cannot be read.
    for (const char* bad : {"ZZZZ(1", "ZZZZ x", "ZZ{}", "ZZZZ{{}"}) {
        Text t(bad);
        EXPECT_EQ(t.lexer.NextToken(), kOpenTlEnd) << bad;
    }
}

} // namespace
} // namespace mizar::interchange
