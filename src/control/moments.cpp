// The moments of a pass that a viewer's timeline marks: the scene's turns and the song's
// sections.
#include <algorithm>

#include "control/control.h"
#include "music/song_format.h"

namespace control {
namespace {

using Kind = platform::TimelineMark::Kind;

}  // namespace

// Collects camera, target, ship and song marks in turn, then sorts them by frame. Once marks is
// full, further ones are dropped, so the song's sections are the first to go missing.
std::size_t findTimelineMarks(const scene::SceneData& scene, TimelineMarks& marks) {
    std::size_t count = 0;
    const auto add = [&](std::uint32_t frame, Kind kind, std::string_view label = {}) {
        if (count < marks.size() && frame >= 1 && frame <= scene::PassSteps) {
            marks[count++] = {frame, kind, label};
        }
    };
    for (int k = 0; k < scene.camera.count; ++k) {
        add(scene.camera.keys[static_cast<std::size_t>(k)].tick, Kind::CameraMove);
    }
    bool isFollowing = false;
    for (int k = 0; k < scene.target.count; ++k) {
        const scene::TargetKey& key = scene.target.keys[static_cast<std::size_t>(k)];
        const bool follows = key.follow != scene::NoObject;
        // The first key has none before it to differ from, so it only sets the state. Changing
        // from one followed object to another makes no mark.
        if (k > 0 && follows != isFollowing) {
            add(key.tick, follows ? Kind::TargetReturns : Kind::TargetLeaves);
        }
        isFollowing = follows;
    }
    bool isSecondShip = false;
    for (int k = 0; k < scene.ship.count; ++k) {
        const scene::ShipKey& key = scene.ship.keys[static_cast<std::size_t>(k)];
        if (key.turn == scene::SwitchToModelB) {
            isSecondShip = true;
            add(key.tick, Kind::SecondShip);
        } else if (isSecondShip && static_cast<std::int16_t>(key.turn) != 0) {
            // Turns before the switch to the second ship get no mark.
            add(key.tick, Kind::ShipTurn);
        }
    }
    constexpr std::uint32_t TicksPerBar = music::SongTicksPerBar;
    constexpr std::uint32_t FirstBar = music::SongLoopTick / TicksPerBar;
    constexpr std::uint32_t LoopBars = (music::SongEndTick - music::SongLoopTick) / TicksPerBar;
    for (const music::SongSection& section : music::SongSections) {
        // Multiplies before dividing, so that the division loses less than a frame: the loop's
        // first bar gives frame 1, the bar halfway through PassSteps / 2 + 1.
        add((section.bar - FirstBar) * scene::PassSteps / LoopBars + 1, Kind::SongSection,
            section.name);
    }
    // Stable, so marks on the same frame keep the order they were collected in.
    std::stable_sort(marks.begin(), marks.begin() + static_cast<long>(count),
                     [](const platform::TimelineMark& a, const platform::TimelineMark& b) {
                         return a.frame < b.frame;
                     });
    return count;
}

}  // namespace control
