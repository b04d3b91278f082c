// Parses the score and compiles it into card-register writes. A first pass turns the text into
// timed musical actions (note on, release, hit, pan, level); a second pass runs them in time
// order through a model of what each voice's registers hold, writing only what changes.
#include "score.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "../instruments/dsp.h"
#include "../instruments/sample_layout.h"

namespace song {
namespace {

using instruments::Samples;

// A Hit starts a one-shot sample from its beginning and has no release. A Note plays one looped
// sample at the written pitch. A Chord picks its looped sample by the suffix after the root
// letter.
enum class Kind { Hit, Note, Chord };

// The score may only use values from these four sets. `allowed` refuses anything else while the
// score is parsed or played out, so emit() can write levels, rates and pans without checking them
// again.
constexpr std::uint8_t AllowedRates[] = {0x03, 0x04, 0x41, 0x81, 0x82, 0x85, 0xC4};
constexpr std::uint8_t AllowedLevels[] = {0xE5, 0xE6, 0xE7, 0xF0, 0xFE};
constexpr std::uint8_t AllowedFloors[] = {0x7F, 0x80};
constexpr std::uint8_t AllowedPans[] = {0, 3, 4, 7, 10, 12, 15};

constexpr std::uint8_t VoiceStop = 0x03;
constexpr std::uint8_t VoiceOneShot = 0x04;
constexpr std::uint8_t VoiceLoopBoth = 0x1C;
// Both ramp values go to register 0x0D, which is written after the rate and the level, since the
// write sets the ramp going with whatever those registers hold.
constexpr std::uint8_t RampUp = 0x00;
constexpr std::uint8_t RampDown = 0x40;
constexpr std::uint16_t VolumeFloor = 0x7F00;

// One instrument line of the score. parseInstrument fills it and checks it, so the later steps can
// rely on one or two valid voices, a default sample that exists, and a channel count that matches
// the number of voices.
struct Instrument {
    std::string name;
    Kind kind = Kind::Note;
    std::vector<int> voices;          // one voice, or a left/right pair
    int sample = -1;                  // default sample
    std::map<std::string, int> keys;  // hit letter or chord suffix -> sample
    std::uint8_t level = 0xF0;        // ramp end
    std::uint8_t floor = 0x7F;        // ramp start
    std::uint8_t attack = 0x04;
    std::uint8_t release = 0x85;
    int gate = 0;            // ticks from note on to release; 0: held
    int gap = 0;             // ticks of silence forced before the next note
    bool restart = false;    // note on restarts the sample from its first frame
    bool alternate = false;  // "12|13": notes take the two voices in turn, each
                             // voice reading its own channel of a stereo sample
};

// NoteOn and Hit start a sound and apply a waiting pan. Legato changes only the pitch of a
// sounding note. Pan and Level write nothing by themselves: they change what the next notes will
// write.
enum class ActionType { NoteOn, Legato, Release, Hit, Pan, Level };

// One timed step between the two passes. Which fields count depends on `type`: a Pan uses `voice`
// and leaves `instrument` at 0, so code that filters by instrument must check the type as well.
struct Action {
    std::uint32_t tick = 0;
    int order = 0;  // the order in which the score states things, for actions on one tick
    int instrument = 0;
    ActionType type = ActionType::NoteOn;
    int sample = -1;
    int note = 0;   // MIDI note (NoteOn, Legato, pitched Hit); -1 for a hit at its own pitch
    int value = 0;  // pan (Pan, with `voice`) or level (Level)
    int voice = 0;
    int turn = -1;  // for alternating voices: the note's place in its pattern; -1 both voices
    int line = 0;
};

// A block of tracks that is stored as text and turned into actions afresh at each play, because
// the start tick and the transposition are known only then.
struct Pattern {
    int steps = 0;
    int stepTicks = 8;
    struct Track {
        std::string target;  // instrument name or "pan:V"
        std::vector<std::string> tokens;
        int line = 0;
    };
    std::vector<Track> tracks;
};

// Thrown from any depth of the parser or the emitter and caught in Compiler::run, which turns it
// into the error text. It carries the score line so that the composer can find the place.
class ScoreError {
public:
    ScoreError(int line, std::string what) : line_(line), what_(std::move(what)) {}
    std::string message() const { return "line " + std::to_string(line_) + ": " + what_; }

private:
    int line_;
    std::string what_;
};

std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) {
        words.push_back(w);
    }
    return words;
}

// The whole text must be used up: "F0" gives 240, while for "F0x" std::stoi stops after two of
// three characters and the comparison refuses it. A failed or overflowing conversion sets `used`
// to 0, so such text fails the same comparison.
int parseHex(const std::string& text, int line) {
    std::size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(text, &used, 16);
    } catch (...) {
        used = 0;
    }
    if (used != text.size()) {
        throw ScoreError(line, "not a hexadecimal number: " + text);
    }
    return v;
}

int parseInt(const std::string& text, int line) {
    std::size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(text, &used, 10);
    } catch (...) {
        used = 0;
    }
    if (used != text.size()) {
        throw ScoreError(line, "not a number: " + text);
    }
    return v;
}

// The comparison is made on the full int, before narrowing to a byte, so 0x1F0 is refused and does
// not pass as 0xF0.
template <std::size_t N>
std::uint8_t allowed(const std::uint8_t (&set)[N], int value, const char* what, int line) {
    for (const std::uint8_t v : set) {
        if (v == value) {
            return v;
        }
    }
    throw ScoreError(
        line, std::string("value not used on the card for ") + what + ": " + std::to_string(value));
}

// Pitch class of a note letter with optional sharp or flat; the rest of the text is returned.
std::optional<int> pitchClass(const std::string& text, std::size_t& used) {
    static const int Letters[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.empty() || text[0] < 'A' || text[0] > 'G') {
        return std::nullopt;
    }
    // The table is indexed by letter from A, while pitch classes count from C, hence A is 9 and C
    // is 0.
    int pc = Letters[text[0] - 'A'];
    used = 1;
    if (text.size() > 1 && (text[1] == '#' || text[1] == 'b')) {
        pc += text[1] == '#' ? 1 : -1;
        used = 2;
    }
    // Adding 12 before the remainder keeps a flattened C in range: 0 - 1 + 12 = 11. `used` is
    // written only on success, so callers must look at the result before they use it.
    return (pc + 12) % 12;
}

// "D3", "F#4", "Bb2" -> MIDI note number.
std::optional<int> parseNote(const std::string& text) {
    std::size_t used = 0;
    const std::optional<int> pc = pitchClass(text, used);
    // Exactly one octave digit must follow the letter and its accidental, so "D", "D10" and "D3x"
    // are not notes.
    if (!pc || used + 1 != text.size() || text[used] < '0' || text[used] > '8') {
        return std::nullopt;
    }
    // Octave 4 begins at note 60. "D3" gives 12 * (3 + 1) + 2 = 50 and "Bb2" gives 12 * (2 + 1) +
    // 10 = 46.
    return 12 * (text[used] - '0' + 1) + *pc;
}

int sampleByName(const std::string& name, int line) {
    const int index = instruments::sampleIndex(name);
    if (index < 0) {
        throw ScoreError(line, "no such sample: " + name);
    }
    return index;
}

// A position "BAR", "BAR:BEAT" or "BAR:BEAT:TICK" in ticks.
std::uint32_t parsePosition(const std::string& text, int line) {
    std::vector<int> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ':')) {
        parts.push_back(parseInt(part, line));
    }
    if (parts.empty() || parts.size() > 3) {
        throw ScoreError(line, "bad position: " + text);
    }
    const int beat = parts.size() > 1 ? parts[1] : 0;
    const int tick = parts.size() > 2 ? parts[2] : 0;
    // Bars, beats and ticks all count from 0, so "2:1:4" is two bars, one beat and four ticks
    // after the start. The parts have no limits of their own and only the sum is checked: a beat
    // of -1 means one beat before the bar.
    const int total = parts[0] * TicksPerBar + beat * TicksPerBeat + tick;
    if (total < 0) {
        throw ScoreError(line, "bad position: " + text);
    }
    return static_cast<std::uint32_t>(total);
}

// Holds the state of one compilation. parse() fills the instruments and patterns and appends
// actions, addAutomaticReleases() adds the releases the score leaves out, and emit() sorts the lot
// and produces the events. The order is fixed, because releases depend on all the notes and emit()
// needs the complete list.
class Compiler {
public:
    CompileResult run(const std::string& text);

private:
    std::vector<Instrument> instruments_;
    std::map<std::string, Pattern> patterns_;
    std::vector<Action> actions_;
    // Grows with each stated action, across tracks and plays, and settles which of two actions on
    // one tick comes first.
    int order_ = 0;

    int instrumentIndex(const std::string& name, int line) const;
    void parse(const std::string& text);
    void parseInstrument(const std::vector<std::string>& words, int line);
    void play(const Pattern& pattern, std::uint32_t start, int transpose, int line);
    void addTrackToken(const Pattern::Track& track, const std::string& token, std::uint32_t tick,
                       int transpose);
    void addAutomaticReleases();
    std::vector<SongEvent> emit();
};

int Compiler::instrumentIndex(const std::string& name, int line) const {
    // The first match wins if two instruments share a name. The index stays valid because
    // instruments are only ever appended.
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
        if (instruments_[i].name == name) {
            return static_cast<int>(i);
        }
    }
    throw ScoreError(line, "no such instrument: " + name);
}

// instrument NAME VOICES KIND key=value...
void Compiler::parseInstrument(const std::vector<std::string>& words, int line) {
    if (words.size() < 4) {
        throw ScoreError(line, "instrument needs a name, voices and a kind");
    }
    Instrument ins;
    ins.name = words[1];
    // The separator decides how two voices are used: "12/13" sounds both for each note, while
    // "12|13" hands the notes of a pattern to 12 and 13 in turn.
    ins.alternate = words[2].find('|') != std::string::npos;
    std::istringstream voices(words[2]);
    std::string v;
    while (std::getline(voices, v, ins.alternate ? '|' : '/')) {
        const int voice = parseInt(v, line);
        if (voice < 0 || voice >= VoiceCount) {
            throw ScoreError(line, "no such voice: " + v);
        }
        ins.voices.push_back(voice);
    }
    if (ins.voices.empty() || ins.voices.size() > 2) {
        throw ScoreError(line, "an instrument plays on one voice or a left/right pair");
    }
    const std::string& kind = words[3];
    // An unknown word falls through to Chord here and is refused by the check that follows.
    ins.kind = kind == "hit" ? Kind::Hit : kind == "note" ? Kind::Note : Kind::Chord;
    if (kind != "hit" && kind != "note" && kind != "chord") {
        throw ScoreError(line, "kind is hit, note or chord: " + kind);
    }
    for (std::size_t i = 4; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "restart") {
            ins.restart = true;
            continue;
        }
        const auto eq = w.find('=');
        if (eq == std::string::npos) {
            throw ScoreError(line, "expected key=value: " + w);
        }
        const std::string key = w.substr(0, eq);
        const std::string value = w.substr(eq + 1);
        if (key == "sample") {
            ins.sample = sampleByName(value, line);
        } else if (key == "keys") {
            // keys=k:kick,s:snare (hit letters) or keys=m9:minor9,maj9:major9 (chord suffixes)
            std::istringstream list(value);
            std::string pair;
            while (std::getline(list, pair, ',')) {
                const auto colon = pair.find(':');
                if (colon == std::string::npos) {
                    throw ScoreError(line, "expected key:sample: " + pair);
                }
                ins.keys[pair.substr(0, colon)] = sampleByName(pair.substr(colon + 1), line);
            }
        } else if (key == "level") {
            ins.level = allowed(AllowedLevels, parseHex(value, line), "ramp end", line);
        } else if (key == "floor") {
            ins.floor = allowed(AllowedFloors, parseHex(value, line), "ramp start", line);
        } else if (key == "attack") {
            ins.attack = allowed(AllowedRates, parseHex(value, line), "ramp rate", line);
        } else if (key == "release") {
            ins.release = allowed(AllowedRates, parseHex(value, line), "ramp rate", line);
        } else if (key == "gate") {
            ins.gate = parseInt(value, line);
        } else if (key == "gap") {
            ins.gap = parseInt(value, line);
        } else {
            throw ScoreError(line, "unknown instrument setting: " + key);
        }
    }
    // Without an explicit sample the default is the first key in the map's sorted order, not the
    // first one written. With keys=s:snare,k:kick it is the sample of "k". The default prepares
    // the voices in the set-up and is the one a pitched hit plays.
    if (ins.sample < 0 && !ins.keys.empty()) {
        ins.sample = ins.keys.begin()->second;
    }
    if (ins.sample < 0) {
        throw ScoreError(line, "instrument " + ins.name + " has no sample");
    }
    for (const auto& [key, sample] : ins.keys) {
        const bool stereo =
            Samples[static_cast<std::size_t>(sample)].channels == instruments::Channels::Stereo;
        // Each channel of a stereo sample needs a voice of its own, so stereo and a pair of voices
        // must go together. The comparison catches both mismatches: stereo on one voice and mono
        // on two.
        if (stereo != (ins.voices.size() == 2)) {
            throw ScoreError(line, "stereo samples play on voice pairs, mono ones on one voice");
        }
    }
    const bool stereo =
        Samples[static_cast<std::size_t>(ins.sample)].channels == instruments::Channels::Stereo;
    if (stereo != (ins.voices.size() == 2)) {
        throw ScoreError(line, "stereo samples play on voice pairs, mono ones on one voice");
    }
    // A hit is never released, so a looped sample would sound on without end. A note must last
    // until its release, so a one-shot sample would run out under it. Equality of the two flags is
    // exactly the forbidden combination.
    if ((ins.kind == Kind::Hit) ==
        instruments::isLooped(Samples[static_cast<std::size_t>(ins.sample)])) {
        throw ScoreError(line, "hits play one-shot samples, notes and chords looped ones");
    }
    instruments_.push_back(ins);
}

// Turns one pattern step into at most one action. Tokens are read only when a pattern is played,
// so a mistake in one shows up then, and is reported at the line where its track begins.
void Compiler::addTrackToken(const Pattern::Track& track, const std::string& token,
                             std::uint32_t tick, int transpose) {
    const int line = track.line;
    // A dot leaves the step empty: a sounding note goes on, and no order number is used up.
    if (token == ".") {
        return;
    }
    Action a;
    a.tick = tick;
    a.order = order_++;
    a.line = line;
    // A pan track names a voice instead of an instrument. Its tokens are decimal pan positions,
    // and the transposition of the play does not touch them.
    if (track.target.rfind("pan:", 0) == 0) {
        a.type = ActionType::Pan;
        a.voice = parseInt(track.target.substr(4), line);
        if (a.voice < 0 || a.voice >= VoiceCount) {
            throw ScoreError(line, "no such voice: " + track.target);
        }
        a.value = allowed(AllowedPans, parseInt(token, line), "pan", line);
        actions_.push_back(a);
        return;
    }
    a.instrument = instrumentIndex(track.target, line);
    const Instrument& ins = instruments_[static_cast<std::size_t>(a.instrument)];
    if (token == "-") {
        if (ins.kind == Kind::Hit) {
            throw ScoreError(line, "hits have no release");
        }
        a.type = ActionType::Release;
        actions_.push_back(a);
        return;
    }
    if (ins.kind == Kind::Hit) {
        a.type = ActionType::Hit;
        const auto key = ins.keys.find(token);
        // Keys are tried before note names, so a key spelled like a note hides that note. A keyed
        // hit stays at its sample's own pitch whatever the transposition, while a pitched one
        // plays the default sample and is transposed.
        if (key != ins.keys.end()) {
            a.sample = key->second;
            a.note = -1;
        } else if (const std::optional<int> note = parseNote(token)) {
            a.sample = ins.sample;
            a.note = *note + transpose;
        } else {
            throw ScoreError(line, "not a hit of " + ins.name + ": " + token);
        }
        actions_.push_back(a);
        return;
    }
    if (ins.kind == Kind::Chord) {
        // A chord names a root and a shape; the shape's sample is played with the root placed
        // within a fourth or a fifth of the sample's own, so that the voicing keeps its register.
        std::size_t used = 0;
        const std::optional<int> pc = pitchClass(token, used);
        // What follows the root letter is the shape: "Am9" looks up "m9". Without a root `used`
        // was never set to a length, so the lookup is skipped and the token is refused below.
        const auto shape = pc ? ins.keys.find(token.substr(used)) : ins.keys.end();
        if (shape == ins.keys.end()) {
            throw ScoreError(line, "not a chord of " + ins.name + ": " + token);
        }
        a.type = ActionType::NoteOn;
        a.sample = shape->second;
        const int root = Samples[static_cast<std::size_t>(a.sample)].rootNote;
        // The first remainder can be negative, so 12 is added and the remainder taken again. For
        // the root A (9) on a sample whose root is note 50: (9 - 50) % 12 is -5, which becomes 7.
        // That is above 5, so it drops to -5 and the chord plays at note 45. Offsets run from -6
        // to 5.
        int offset = ((*pc + transpose - root) % 12 + 12) % 12;
        if (offset > 5) {
            offset -= 12;
        }
        a.note = root + offset;
        actions_.push_back(a);
        return;
    }
    // A leading "~" ties the note to the one before: the pitch changes, but there is no new ramp
    // and no restart.
    const bool legato = token[0] == '~';
    const std::optional<int> note = parseNote(legato ? token.substr(1) : token);
    if (!note) {
        throw ScoreError(line, "not a note: " + token);
    }
    a.type = legato ? ActionType::Legato : ActionType::NoteOn;
    a.sample = ins.sample;
    a.note = *note + transpose;
    actions_.push_back(a);
}

// Expands one pass of a pattern into actions, track by track. The ticks therefore jump back at the
// start of each track, and emit() has to sort before it can write. With steps of 8 ticks and a
// start at 96, the fourth token falls on tick 96 + 3 * 8 = 120.
void Compiler::play(const Pattern& pattern, std::uint32_t start, int transpose, int line) {
    (void)line;
    for (const Pattern::Track& track : pattern.tracks) {
        // The count begins again for each track and each repetition, so the first note of an
        // alternating track takes the first voice every time the pattern is played.
        int turn = 0;
        for (std::size_t i = 0; i < track.tokens.size(); ++i) {
            const std::size_t before = actions_.size();
            addTrackToken(track, track.tokens[i],
                          start + static_cast<std::uint32_t>(i) * pattern.stepTicks, transpose);
            // An empty step adds nothing, and actions_.back() would then be an earlier action. The
            // size check keeps that one from being numbered a second time.
            if (actions_.size() > before && actions_.back().type == ActionType::NoteOn) {
                actions_.back().turn = turn++;
            }
        }
    }
}

// Reads the score in a single pass, so an instrument must stand before the tracks that name it and
// a pattern before the line that plays it. While `open` is set, lines are tracks of that pattern
// until "end".
void Compiler::parse(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    // Points into patterns_. A std::map keeps its elements in place, so the pointer holds while
    // the pattern is filled.
    Pattern* open = nullptr;
    std::string openName;
    while (std::getline(in, raw)) {
        ++line;
        const auto hash = raw.find('#');
        const std::vector<std::string> words =
            splitWords(hash == std::string::npos ? raw : raw.substr(0, hash));
        if (words.empty()) {
            continue;
        }
        if (open != nullptr) {
            if (words[0] == "end") {
                // The lengths can be checked only here, since a track may be spread over several
                // lines. Empty steps count too, as each dot is a token.
                for (const Pattern::Track& t : open->tracks) {
                    if (static_cast<int>(t.tokens.size()) != open->steps) {
                        throw ScoreError(t.line, "track " + t.target + " of pattern " + openName +
                                                     " has " + std::to_string(t.tokens.size()) +
                                                     " steps, not " + std::to_string(open->steps));
                    }
                }
                open = nullptr;
                continue;
            }
            // A track may continue over several lines that repeat its name.
            Pattern::Track* track = nullptr;
            for (Pattern::Track& t : open->tracks) {
                if (t.target == words[0]) {
                    track = &t;
                }
            }
            if (track == nullptr) {
                if (words[0].rfind("pan:", 0) != 0) {
                    // Called only for its exception: an unknown instrument is reported at the
                    // track's own line even if the pattern is never played. The index is looked up
                    // again when the pattern is played.
                    instrumentIndex(words[0], line);
                }
                open->tracks.push_back({words[0], {}, line});
                // Appending may move the tracks in memory, so the pointer is taken after the push.
                track = &open->tracks.back();
            }
            // Bar lines "|" only help the eye.
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (words[i] != "|") {
                    track->tokens.push_back(words[i]);
                }
            }
            continue;
        }
        if (words[0] == "instrument") {
            parseInstrument(words, line);
        } else if (words[0] == "pattern") {
            // pattern NAME STEPS [step=TICKS]
            if (words.size() < 3) {
                throw ScoreError(line, "pattern needs a name and a step count");
            }
            if (patterns_.count(words[1]) != 0) {
                throw ScoreError(line, "pattern defined twice: " + words[1]);
            }
            Pattern p;
            p.steps = parseInt(words[2], line);
            for (std::size_t i = 3; i < words.size(); ++i) {
                if (words[i].rfind("step=", 0) != 0) {
                    throw ScoreError(line, "unknown pattern setting: " + words[i]);
                }
                p.stepTicks = parseInt(words[i].substr(5), line);
            }
            if (p.steps <= 0 || p.stepTicks <= 0) {
                throw ScoreError(line, "a pattern needs steps of at least one tick");
            }
            openName = words[1];
            open = &patterns_[openName];
            *open = p;
        } else if (words[0] == "at") {
            // at POSITION play PATTERN [xN] [+T|-T]  |  at POSITION level INSTRUMENT LEVEL
            if (words.size() < 4) {
                throw ScoreError(line, "at needs a position, a verb and its arguments");
            }
            const std::uint32_t start = parsePosition(words[1], line);
            if (words[2] == "play") {
                const auto found = patterns_.find(words[3]);
                if (found == patterns_.end()) {
                    throw ScoreError(line, "no such pattern: " + words[3]);
                }
                int times = 1;
                int transpose = 0;
                for (std::size_t i = 4; i < words.size(); ++i) {
                    if (words[i][0] == 'x') {
                        times = parseInt(words[i].substr(1), line);
                    } else if (words[i][0] == '+' || words[i][0] == '-') {
                        transpose = parseInt(words[i], line);
                    } else {
                        throw ScoreError(line, "unknown play setting: " + words[i]);
                    }
                }
                const Pattern& p = found->second;
                for (int t = 0; t < times; ++t) {
                    // Repetitions follow each other without a gap: 16 steps of 8 ticks put the
                    // copies at 0, 128 and 256 ticks from the start. A count of zero or less plays
                    // nothing.
                    play(p, start + static_cast<std::uint32_t>(t * p.steps * p.stepTicks),
                         transpose, line);
                }
            } else if (words[2] == "level" && words.size() == 5) {
                Action a;
                a.tick = start;
                a.order = order_++;
                a.line = line;
                a.type = ActionType::Level;
                a.instrument = instrumentIndex(words[3], line);
                a.value = allowed(AllowedLevels, parseHex(words[4], line), "ramp end", line);
                actions_.push_back(a);
            } else {
                throw ScoreError(line, "unknown verb: " + words[2]);
            }
        } else {
            throw ScoreError(line, "unknown statement: " + words[0]);
        }
    }
    if (open != nullptr) {
        throw ScoreError(line, "pattern " + openName + " has no end");
    }
}

// Gated notes release a fixed time after they start; notes with a gap release that long before
// the next note of the same instrument, so that a restarted sample begins from silence.
void Compiler::addAutomaticReleases() {
    // New releases are collected apart because `own` holds pointers into actions_, which growing
    // that vector would leave dangling.
    std::vector<Action> added;
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
        const Instrument& ins = instruments_[i];
        if (ins.kind == Kind::Hit || (ins.gate == 0 && ins.gap == 0)) {
            continue;
        }
        std::vector<const Action*> own;
        for (const Action& a : actions_) {
            // The type test also keeps out pan actions, whose instrument field is 0 without
            // meaning the first instrument.
            if (a.instrument == static_cast<int>(i) &&
                (a.type == ActionType::NoteOn || a.type == ActionType::Release ||
                 a.type == ActionType::Legato)) {
                own.push_back(&a);
            }
        }
        // The sort must be stable: actions on the same tick stay in the order in which they were
        // added.
        std::stable_sort(own.begin(), own.end(),
                         [](const Action* x, const Action* y) { return x->tick < y->tick; });
        for (std::size_t k = 0; k < own.size(); ++k) {
            const Action& a = *own[k];
            if (a.type != ActionType::NoteOn) {
                continue;
            }
            // The next action on the note's voice ends the note in any case. Alternating
            // voices each carry every other note of a pattern.
            auto endsNote = [&](const Action& b) {
                if (b.type == ActionType::Legato) {
                    return false;
                }
                return !ins.alternate || b.turn < 0 || a.turn < 0 || b.turn % 2 == a.turn % 2;
            };
            std::size_t next = k + 1;
            while (next < own.size() && !endsNote(*own[next])) {
                ++next;
            }
            bool hasNext = next < own.size();
            std::uint32_t nextTick = hasNext ? own[next]->tick : SongEndTick;
            bool nextIsRelease = hasNext && own[next]->type == ActionType::Release;
            if (!hasNext && a.tick >= SongLoopTick) {
                // The loop's last note is followed by the loop's first one, after the jump.
                for (const Action* b : own) {
                    // The search can come back to the note itself when it is the only one in the
                    // loop. It is then followed by its own repeat, one loop length later.
                    if (b->tick >= SongLoopTick && endsNote(*b)) {
                        hasNext = true;
                        nextTick = b->tick + (SongEndTick - SongLoopTick);
                        nextIsRelease = b->type == ActionType::Release;
                        break;
                    }
                }
            }
            std::optional<std::uint32_t> releaseTick;
            if (ins.gate > 0) {
                releaseTick = a.tick + static_cast<std::uint32_t>(ins.gate);
            }
            // The release needs at least one tick after the note's start. With a gap of 4, a note
            // at 100 and the next at 105 release at 101; with the next at 104 no gap release is
            // made. A release already written next makes the silence itself.
            if (ins.gap > 0 && hasNext && !nextIsRelease &&
                nextTick >= a.tick + static_cast<std::uint32_t>(ins.gap) + 1) {
                const std::uint32_t early = nextTick - static_cast<std::uint32_t>(ins.gap);
                // With both settings the earlier release wins. A note at 100 with gate 24 and gap
                // 4, followed by one at 148, could release at 124 or 144 and takes 124.
                releaseTick = releaseTick ? std::min(*releaseTick, early) : early;
            }
            // A release due on or after the next action is dropped, since it would otherwise cut
            // into the note that has taken over the voice.
            if (releaseTick && (!hasNext || *releaseTick < nextTick)) {
                // Copying the note keeps its `turn`, so the release reaches the voice that plays
                // it, and its line, so an error points to the note.
                Action r = a;
                r.type = ActionType::Release;
                r.tick = *releaseTick;
                added.push_back(r);
            }
        }
    }
    // A release that the loop's last note would need after the song's end is due, after the
    // jump, at the loop's start. It may be dropped when the intro's twin of that note already
    // puts the same release there; otherwise it stays and is reported as falling too late.
    const std::uint32_t loopTicks = SongEndTick - SongLoopTick;
    auto sameRelease = [](const Action& x, const Action& y, std::uint32_t tick) {
        return x.type == ActionType::Release && x.instrument == y.instrument && x.tick == tick &&
               (x.turn < 0 ? 0 : x.turn % 2) == (y.turn < 0 ? 0 : y.turn % 2);
    };
    std::vector<Action> kept;
    for (const Action& r : added) {
        if (r.tick >= SongEndTick) {
            // The same moment seen from after the jump. If the loop ran from tick 1000 to 5000, a
            // release due at 5012 would belong at 1012.
            const std::uint32_t wrapped = r.tick - loopTicks;
            const bool twin = std::any_of(added.begin(), added.end(), [&](const Action& x) {
                return sameRelease(x, r, wrapped);
            });
            if (twin) {
                continue;
            }
        }
        kept.push_back(r);
    }
    actions_.insert(actions_.end(), kept.begin(), kept.end());
}

// A voice an action writes to, and the channel of the stereo sample it reads (0 left or mono).
struct Target {
    int voice = 0;
    int channel = 0;
};

std::vector<Target> allTargets(const Instrument& ins) {
    std::vector<Target> targets;
    for (std::size_t c = 0; c < ins.voices.size(); ++c) {
        targets.push_back({ins.voices[c], static_cast<int>(c)});
    }
    return targets;
}

// An even turn goes to the first voice with channel 0, an odd one to the second with channel 1.
// Actions without a turn, such as written releases and legatos, reach every voice of the
// instrument.
std::vector<Target> targetsOf(const Instrument& ins, const Action& a) {
    if (!ins.alternate || a.turn < 0) {
        return allTargets(ins);
    }
    const int c = a.turn % 2;
    return {{ins.voices[static_cast<std::size_t>(c)], c}};
}

// What the compiler knows a voice's registers hold; -1 is unknown.
struct VoiceCache {
    int sample = -1;
    int fc = -1;
    int level = -1;
    int rate = -1;
    int pan = -1;
};

int frequencyControl(const instruments::SampleInfo& s, int note) {
    // 0x400 plays a 44.1 kHz sample at its own pitch with 14 voices; bit 0 is not used.
    const double own = s.rateHz == 44100 ? 1024.0 : 512.0;
    const double fc = own * instruments::semitoneRatio(note - s.rootNote);
    // Rounds to the nearest even value. At a ratio of 1.0595, 1024 becomes about 1084.9; half of
    // that plus 0.5 is 542.96, cut to 542 and doubled to 1084.
    return 2 * static_cast<int>(fc / 2.0 + 0.5);
}

// Sorts the actions, writes the set-up burst on tick 0, then walks the actions once. `cache` is
// what the registers hold, while `wantedPan` and `level` are what the score asks for. The two meet
// only when a note or hit starts.
std::vector<SongEvent> Compiler::emit() {
    // On one tick, pan and level changes come first so that the notes of that tick use them.
    auto isSetting = [](const Action& a) {
        return a.type == ActionType::Pan || a.type == ActionType::Level;
    };
    std::stable_sort(actions_.begin(), actions_.end(), [&](const Action& x, const Action& y) {
        if (x.tick != y.tick) {
            return x.tick < y.tick;
        }
        if (isSetting(x) != isSetting(y)) {
            return isSetting(x);
        }
        return x.order < y.order;
    });
    std::vector<SongEvent> out;
    VoiceCache cache[VoiceCount];
    int wantedPan[VoiceCount];
    std::uint8_t level[64];
    for (int v = 0; v < VoiceCount; ++v) {
        wantedPan[v] = StartPans[v];
    }
    auto write = [&](std::uint32_t tick, int voice, int reg, int value) {
        out.push_back({tick, static_cast<std::uint8_t>(voice), static_cast<std::uint8_t>(reg),
                       static_cast<std::uint16_t>(value)});
    };
    // Writes one register on every voice of an instrument; `value` gets the voice's channel
    // (0 left or mono, 1 right) for the values that differ between the two.
    auto writeAll = [&](std::uint32_t tick, const std::vector<Target>& targets, int reg,
                        auto value) {
        for (const Target& t : targets) {
            write(tick, t.voice, reg, value(t.channel));
        }
    };
    auto address = [](int sample, int channel, bool loopStart, bool last) {
        const instruments::SamplePlace p = instruments::placeOf(static_cast<std::size_t>(sample));
        // `last` takes precedence over `loopStart`; with neither, the sample's first frame is
        // meant.
        const int frame = last ? p.lastFrame : loopStart ? p.loopStart : p.firstFrame;
        // The right channel lies in the bank after the left one, at the same frame.
        return instruments::wordAddress(p.bank + channel, frame);
    };
    // An address fills two neighbouring registers, the high part in `highReg` and the low part in
    // the one after it.
    auto writeAddress = [&](std::uint32_t tick, const std::vector<Target>& targets, int highReg,
                            int sample, bool loopStart, bool last) {
        writeAll(tick, targets, highReg, [&](int c) {
            return instruments::addressHigh(address(sample, c, loopStart, last));
        });
        writeAll(tick, targets, highReg + 1, [&](int c) {
            return instruments::addressLow(address(sample, c, loopStart, last));
        });
    };

    // The set-up burst: every pan, then each instrument's voices made ready. Looping voices
    // start at once, at the floor volume. One-shot voices are started on their sample's silent
    // last frame, where they stop at once, their volume raised to its level so that a hit needs
    // only its start. Started, not merely stopped: a voice the card's reset stopped reads 8-bit
    // data, and at full volume the bytes under its address would sound as a constant offset.
    for (int v = 0; v < VoiceCount; ++v) {
        write(0, v, 0x0C, StartPans[v]);
        cache[v].pan = StartPans[v];
    }
    std::vector<bool> prepared(VoiceCount, false);
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
        const Instrument& ins = instruments_[i];
        // Set before the shared-voice check, so an instrument whose voices were prepared by
        // another still has a level for its first note.
        level[i] = ins.level;
        if (prepared[static_cast<std::size_t>(ins.voices[0])]) {
            continue;  // a voice shared by two instruments is prepared by the first
        }
        const std::vector<Target> targets = allTargets(ins);
        const instruments::SampleInfo& s = Samples[static_cast<std::size_t>(ins.sample)];
        const int fc = frequencyControl(s, s.rootNote);
        writeAll(0, targets, 0x01, [&](int) { return fc; });
        writeAddress(0, targets, 0x02, ins.sample, true, false);
        writeAddress(0, targets, 0x04, ins.sample, false, true);
        writeAddress(0, targets, 0x0A, ins.sample, false, ins.kind == Kind::Hit);
        // The ramp's start is written only in this burst, so a release falls back to the value
        // given here for the rest of the song.
        writeAll(0, targets, 0x07, [&](int) { return ins.floor; });
        writeAll(0, targets, 0x08, [&](int) { return ins.level; });
        const int rate = ins.kind == Kind::Hit ? 0x03 : ins.attack;
        writeAll(0, targets, 0x06, [&](int) { return rate; });
        writeAll(0, targets, 0x09, [&](int) { return VolumeFloor; });
        if (ins.kind == Kind::Hit) {
            writeAll(0, targets, 0x00, [&](int) { return VoiceOneShot; });
            writeAll(0, targets, 0x0D, [&](int) { return RampUp; });
        } else {
            writeAll(0, targets, 0x00, [&](int) { return VoiceLoopBoth; });
        }
        for (const int v : ins.voices) {
            prepared[static_cast<std::size_t>(v)] = true;
            // From here on the first notes write only what differs from the set-up. This knowledge
            // lasts until the loop's start.
            cache[v] = {ins.sample, fc, ins.level, rate, StartPans[v]};
        }
    }

    bool loopReached = false;
    for (const Action& a : actions_) {
        if (a.tick >= SongEndTick) {
            throw ScoreError(a.line, "an event falls at or after the song's end");
        }
        // Everything on tick 0 belongs to the burst above, so the first note of a score must start
        // on tick 1 or later.
        if (a.tick == 0) {
            throw ScoreError(a.line, "tick 0 holds only the set-up");
        }
        if (!loopReached && a.tick >= SongLoopTick) {
            // The loop jumps back here from its end: forget what the intro left in the
            // registers, so that the loop writes everything it relies on itself.
            loopReached = true;
            for (VoiceCache& c : cache) {
                c = VoiceCache{};
            }
        }
        if (a.type == ActionType::Pan) {
            // Only remembered here, and written by syncPan when the voice next starts a note or
            // hit. A sounding note therefore keeps its place, and a pan with no start after it
            // writes nothing.
            wantedPan[a.voice] = a.value;
            continue;
        }
        const Instrument& ins = instruments_[static_cast<std::size_t>(a.instrument)];
        const std::size_t insIndex = static_cast<std::size_t>(a.instrument);
        const std::vector<Target> targets = targetsOf(ins, a);
        VoiceCache& vc = cache[targets[0].voice];
        auto sync = [&](int VoiceCache::*field, int reg, int value) {
            if (vc.*field != value) {
                writeAll(a.tick, targets, reg, [&](int) { return value; });
                for (const Target& t : targets) {
                    cache[t.voice].*field = value;
                }
            }
        };
        auto syncPan = [&]() {
            // Compared voice by voice, because the two voices of a pair usually have different
            // pans.
            for (const Target& t : targets) {
                if (cache[t.voice].pan != wantedPan[t.voice]) {
                    write(a.tick, t.voice, 0x0C, wantedPan[t.voice]);
                    cache[t.voice].pan = wantedPan[t.voice];
                }
            }
        };
        switch (a.type) {
            case ActionType::Level:
                level[insIndex] = static_cast<std::uint8_t>(a.value);
                break;
            case ActionType::Hit: {
                const instruments::SampleInfo& s = Samples[static_cast<std::size_t>(a.sample)];
                syncPan();
                if (vc.sample != a.sample) {
                    writeAddress(a.tick, targets, 0x04, a.sample, false, true);
                    for (const Target& t : targets) {
                        cache[t.voice].sample = a.sample;
                    }
                }
                // The frequency follows the sample, since its rate and root enter the value. It is
                // therefore worked out anew even when the note stays the same.
                sync(&VoiceCache::fc, 0x01, frequencyControl(s, a.note < 0 ? s.rootNote : a.note));
                // Written for each hit, even on an unchanged sample, because the last hit has
                // moved the voice away from the first frame. The start comes after it, so that the
                // voice begins with its end, pitch and position in place.
                writeAddress(a.tick, targets, 0x0A, a.sample, false, false);
                writeAll(a.tick, targets, 0x00, [](int) { return VoiceOneShot; });
                break;
            }
            case ActionType::NoteOn: {
                const instruments::SampleInfo& s = Samples[static_cast<std::size_t>(a.sample)];
                syncPan();
                // The voice has been looping since the set-up, so a note on the same sample needs
                // no new addresses. A new sample needs its loop start, end and position; a
                // "restart" instrument needs only the position.
                if (vc.sample != a.sample) {
                    writeAddress(a.tick, targets, 0x02, a.sample, true, false);
                    writeAddress(a.tick, targets, 0x04, a.sample, false, true);
                    writeAddress(a.tick, targets, 0x0A, a.sample, false, false);
                    for (const Target& t : targets) {
                        cache[t.voice].sample = a.sample;
                    }
                } else if (ins.restart) {
                    writeAddress(a.tick, targets, 0x0A, a.sample, false, false);
                }
                sync(&VoiceCache::fc, 0x01, frequencyControl(s, a.note));
                sync(&VoiceCache::level, 0x08, level[insIndex]);
                sync(&VoiceCache::rate, 0x06, ins.attack);
                // Comes last and without a cache test: each note needs its own ramp, and that ramp
                // must find the new level and rate in the registers.
                writeAll(a.tick, targets, 0x0D, [](int) { return RampUp; });
                break;
            }
            case ActionType::Legato: {
                const instruments::SampleInfo& s = Samples[static_cast<std::size_t>(a.sample)];
                sync(&VoiceCache::fc, 0x01, frequencyControl(s, a.note));
                break;
            }
            case ActionType::Release:
                // Attack and release share the one rate register, so a note and its release each
                // set it when their rates differ. The voice is not stopped: it loops on while its
                // volume falls to the floor.
                sync(&VoiceCache::rate, 0x06, ins.release);
                writeAll(a.tick, targets, 0x0D, [](int) { return RampDown; });
                break;
            case ActionType::Pan:
                break;
        }
    }
    (void)VoiceStop;
    return out;
}

// A score error anywhere in the three steps becomes the result's error text with an empty event
// list, so a caller never receives part of a song. Other exceptions pass through.
CompileResult Compiler::run(const std::string& text) {
    CompileResult result;
    try {
        parse(text);
        addAutomaticReleases();
        result.events = emit();
    } catch (const ScoreError& e) {
        result.error = e.message();
        result.events.clear();
    }
    return result;
}

}  // namespace

// Each call uses a fresh Compiler, so nothing carries over from one score to the next.
CompileResult compileScore(const std::string& text) {
    Compiler compiler;
    return compiler.run(text);
}

// Packs each event into eight bytes, low byte first: four for the tick, then voice, register and
// two for the value. Tick 0x120, voice 2, register 0x0C and value 7 become 20 01 00 00 02 0C 07
// 00. The events are written in the order given, without sorting.
std::vector<std::uint8_t> encodeSong(const std::vector<SongEvent>& events) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(events.size() * 8 + 4);
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    for (const SongEvent& e : events) {
        put32(e.tick);
        bytes.push_back(e.voice);
        bytes.push_back(e.reg);
        bytes.push_back(static_cast<std::uint8_t>(e.value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(e.value >> 8));
    }
    // A lone tick value marks the end, with no voice, register or value after it. It accounts for
    // the 4 in the reserved size, and an empty song consists of it alone.
    put32(EndOfStreamTick);
    return bytes;
}

}  // namespace song
