// The views' and layers' names, as options, the page's menu and the window's keys spell them.
#include <charconv>

#include "platform/views.h"

namespace platform {
namespace {

// The order must be that of View's enumerators: viewName and parseView turn a view into its index
// here, and back, by a plain cast.
constexpr std::array<std::string_view, ViewCount> ViewNames = {
    "picture", "depth", "wireframe", "overdraw", "layers", "triangles", "palette", "voices"};

struct LayerName {
    std::string_view name;
    LayerBits layer;
};
constexpr LayerName LayerNames[] = {{"stars", StarsLayer},
                                    {"sun", SunLayer},
                                    {"planets", PlanetsLayer},
                                    {"ships", ShipsLayer},
                                    {"text", TextLayer}};

}  // namespace

std::string_view viewName(View view) {
    return ViewNames[static_cast<std::size_t>(view)];
}

// Cuts the text at its first colon or space, so "triangles:12" becomes the name "triangles" and
// the count "12", then looks the name up.
std::optional<ViewChoice> parseView(std::string_view text) {
    std::string_view count;
    if (const std::size_t split = text.find_first_of(": "); split != std::string_view::npos) {
        count = text.substr(split + 1);
        text = text.substr(0, split);
    }
    for (std::size_t k = 0; k < ViewNames.size(); ++k) {
        if (text != ViewNames[k]) {
            continue;
        }
        ViewChoice choice{static_cast<View>(k)};
        // The other views take no count: "depth:3" gives nothing.
        if (choice.view != View::Triangles) {
            if (!count.empty()) {
                return std::nullopt;
            }
            return choice;
        }
        // The draw stepping needs its count, a whole number.
        const auto [end, error] =
            std::from_chars(count.data(), count.data() + count.size(), choice.triangles);
        // The number must use up the whole count: "12a" stops before the end, and a value beyond
        // 32 bits sets the error.
        if (count.empty() || error != std::errc{} || end != count.data() + count.size()) {
            return std::nullopt;
        }
        return choice;
    }
    return std::nullopt;
}

// Collects the layers' bits: "stars,ships" gives 1 | 8 = 9. A repeated name changes nothing, and
// an empty list gives 0, no layers, which is not the same as a refusal.
std::optional<std::uint8_t> parseLayers(std::string_view list) {
    std::uint8_t layers = 0;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        bool isKnown = false;
        for (const LayerName& known : LayerNames) {
            if (name == known.name) {
                layers |= known.layer;
                isKnown = true;
            }
        }
        if (!isKnown) {
            return std::nullopt;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
        // Without this test the loop would end on the emptied list and accept "stars,".
        if (list.empty()) {
            return std::nullopt;  // a trailing comma names nothing
        }
    }
    return layers;
}

// Collects voice numbers as bits: "0,3" gives 1 | 8 = 9. An empty list is refused here, unlike in
// parseLayers, since the loop looks for a number before anything else; a trailing comma fails the
// same way on the next round.
std::optional<std::uint32_t> parseVoiceList(std::string_view list) {
    std::uint32_t voices = 0;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view number = list.substr(0, comma);
        unsigned voice = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), voice);
        // The range test has to come before the shift below, which is undefined for 32 and more in
        // a 32-bit value.
        if (number.empty() || error != std::errc{} || end != number.data() + number.size() ||
            voice >= static_cast<unsigned>(CardVoices)) {
            return std::nullopt;
        }
        voices |= 1u << voice;
        if (comma == std::string_view::npos) {
            return voices;
        }
        list.remove_prefix(comma + 1);
    }
}

// Key 5 selects index 4, the layers. The rest of the choice is carried over, so the layers, the
// triangle count and the voice survive a change of view; a number outside 1 to 8 returns the
// current choice as it is.
ViewChoice viewOfKey(int number, const ViewChoice& current) {
    if (number < 1 || number > ViewCount) {
        return current;
    }
    ViewChoice choice = current;
    choice.view = static_cast<View>(number - 1);
    return choice;
}

}  // namespace platform
