#include "widgets/EngineSwitches.h"

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

std::string described(const QList<EngineSwitch> &switches)
{
    QByteArray text;
    for (const EngineSwitch &s : switches)
        text += '[' + s.name + (s.value.isEmpty() ? QByteArray() : '=' + s.value) + ']';
    return text.toStdString();
}

// Spellings and what the engine makes of them: Qt cuts the variable at
// blanks outside double quotes and drops the quotes; the engine trims each
// piece, takes "--" and "-" as prefixes, keeps the case of names, stops at a
// lone "--" and keeps the last value of a name.
const struct {
    QByteArray flags;
    QList<EngineSwitch> read;
} spellings[] = {
    {"", {}},
    {"  --a -b=1 --c=x=y ", {{"a", ""}, {"b", "1"}, {"c", "x=y"}}},
    {"\"--a=x y\" --b=\"p  q\" --c=m\" \"n \"-\"-d", {{"a", "x y"}, {"b", "p  q"}, {"c", "m n"}, {"d", ""}}},
    // An empty piece and a lone "-" are arguments; a quote left open runs on.
    {"\"\" - --e --f=\"g h", {{"e", ""}, {"f", "g h"}}},
    // Tabs do not cut, but each piece is trimmed.
    {"\"\t--g\t\" --h\t--i", {{"g", ""}, {"h\t--i", ""}}},
    {"--HOST-RESOLVER-RULES=x ---j", {{"HOST-RESOLVER-RULES", "x"}, {"-j", ""}}},
    {"leftover --k", {{"k", ""}}},
    {"--l -- --m", {{"l", ""}}},
    {"--l \" -- \" --m", {{"l", ""}}},
    {"--l \"--\"", {{"l", ""}}},
    {"--n=1 --o --n=2", {{"n", "2"}, {"o", ""}}},
    {"--n=1 --n", {{"n", ""}}},
    // A switch without a name is never asked about.
    {"--=x -=y --p", {{"p", ""}}},
};

} // namespace

TEST(EngineSwitches, ReadsTheVariableAsTheEngineDoes)
{
    for (const auto &s : spellings)
        EXPECT_EQ(readEngineSwitches(s.flags), s.read)
            << s.flags.constData() << " read as " << described(readEngineSwitches(s.flags));
}

TEST(EngineSwitches, WritesWhatTheEngineReadsBackAsItIs)
{
    for (const auto &s : spellings) {
        const QByteArray written = writeEngineSwitches(s.read);
        EXPECT_EQ(readEngineSwitches(written), s.read) << written.constData();
    }
    EXPECT_EQ(writeEngineSwitches({{"a", "x y"}, {"b c", ""}, {"d", "1"}, {"e", "\tf"}}),
              "--a=\"x y\" --\"b c\" --d=1 --e=\tf");
}
