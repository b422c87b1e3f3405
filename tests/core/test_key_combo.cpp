// The paste key as the settings name it.

#include "core/key_combo.h"

#include <gtest/gtest.h>

namespace {

using namespace vell;

TEST(PickKeys, KeyCombinations)
{
    // The flags are ctrl, shift, then alt and super. Modifier names match in either case and
    // spaces around parts are dropped, while the key keeps its spelling. An empty part, as between
    // the pluses of "ctrl++v", or an unknown modifier gives no combination.
    struct Case {
        const char* text;
        std::optional<KeyCombo> combo;
    } cases[] = {
        {"ctrl+v", KeyCombo{true, false, false, false, "v"}},
        {"Shift+Insert", KeyCombo{false, true, false, false, "Insert"}},
        {"ctrl+shift+v", KeyCombo{true, true, false, false, "v"}},
        {" Control + Alt + super + F5 ", KeyCombo{true, false, true, true, "F5"}},
        {"v", KeyCombo{false, false, false, false, "v"}},
        {"", std::nullopt},
        {"ctrl+", std::nullopt},
        {"+v", std::nullopt},
        {"hyper+v", std::nullopt},
        {"ctrl++v", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_key_combo(c.text), c.combo) << c.text;
}

} // namespace
