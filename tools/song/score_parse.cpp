// The score's text into instruments and timed actions, and the releases its gates and gaps
// imply. Names of samples and the card values of levels, rates and pans are checked here.
#include <algorithm>
#include <optional>
#include <sstream>

#include "../instruments/sample_layout.h"
#include "score_model.h"

namespace song::score {
namespace {

using instruments::Samples;

// Splitting on any run of whitespace means the words are never empty, so later code may read a
// word's first character without a check. A blank line gives an empty list, which parse() skips.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) {
        words.push_back(w);
    }
    return words;
}

int parseHex(const std::string& text, int line) {
    std::size_t used = 0;
    int v = 0;
    // stoi throws on text with no digits and on numbers too large for an int. Both are caught here
    // so that the caller sees a ScoreError with its line number instead of a standard exception.
    try {
        v = std::stoi(text, &used, 16);
    } catch (...) {
        used = 0;
    }
    // stoi stops at the first character it can't use, so comparing the count it consumed with the
    // length rejects trailing text: "F0" gives 240, while "F0z" consumes two of three characters
    // and is refused.
    if (used != text.size()) {
        throw ScoreError(line, "not a hexadecimal number: " + text);
    }
    return v;
}

// The decimal twin of parseHex. A leading sign is accepted, which the transposition of a play
// statement relies on: "+5" gives 5 and "-3" gives -3.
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

// Returns the value as a byte if it is in the set and throws otherwise. The comparison is made on
// the int, before any narrowing, so 0x1F0 is refused and does not slip through as 0xF0. The
// message prints decimal even where the score is written in hexadecimal: a level of F1 is reported
// as 241.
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
    // Semitones above C, indexed by the letter's distance from A, which is why the row starts at
    // 9.
    static const int Letters[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.empty() || text[0] < 'A' || text[0] > 'G') {
        return std::nullopt;
    }
    int pc = Letters[text[0] - 'A'];
    // `used` is set only when a letter was recognised, so callers must look at the result before
    // they trust it. The chord code uses it to find where the suffix begins.
    used = 1;
    if (text.size() > 1 && (text[1] == '#' || text[1] == 'b')) {
        pc += text[1] == '#' ? 1 : -1;
        used = 2;
    }
    // Wraps the accidental back into 0 to 11: C flat is 0 - 1 = -1 and becomes 11.
    return (pc + 12) % 12;
}

// "D3", "F#4", "Bb2" -> MIDI note number.
std::optional<int> parseNote(const std::string& text) {
    std::size_t used = 0;
    const std::optional<int> pc = pitchClass(text, used);
    // Exactly one character may follow the pitch, a digit from 0 to 8, so a missing or two-digit
    // octave is not a note. Failure is returned, not thrown, because callers word the error
    // themselves.
    if (!pc || used + 1 != text.size() || text[used] < '0' || text[used] > '8') {
        return std::nullopt;
    }
    // Middle C, C4, is 60, hence the added octave: D3 is 12 * 4 + 2 = 50 and Bb2 is 12 * 3 + 10 =
    // 46.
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
    // Bars, beats and ticks count from zero, and parts left out are 0: "2:1:8" is 2 * 128 + 32 + 8
    // = 296. Only the sum is checked, so a part may exceed its unit or be negative: "4:-1" is one
    // beat before bar 4, tick 480. Position 0 passes here, but writeRegisters refuses an action on
    // tick 0, so a pattern placed there has to begin with a rest.
    const int total = parts[0] * TicksPerBar + beat * TicksPerBeat + tick;
    if (total < 0) {
        throw ScoreError(line, "bad position: " + text);
    }
    return static_cast<std::uint32_t>(total);
}

// Reads the score in one pass, top to bottom. Instruments and patterns are stored as they are met,
// and an `at` line is expanded into actions on the spot, so whatever a line names must be defined
// above it. Actions are appended in the order of the text, not of time; writeRegisters sorts them
// later.
class Parser {
public:
    Score run(const std::string& text);

private:
    std::vector<Instrument> instruments_;
    std::map<std::string, Pattern> patterns_;
    std::vector<Action> actions_;
    // Numbers the actions as the text states them. writeRegisters uses it to settle ties on one
    // tick, so every new action must take its own number.
    int order_ = 0;

    int instrumentIndex(const std::string& name, int line) const;
    void parse(const std::string& text);
    void parseInstrument(const std::vector<std::string>& words, int line);
    // Plays a pattern from `start`; `swaps` gives other instruments for some of its tracks.
    void play(const Pattern& pattern, std::uint32_t start, int transpose,
              const std::map<std::string, std::string>& swaps);
    void addTrackToken(const Pattern::Track& track, const std::string& token, std::uint32_t tick,
                       int transpose);
};

// The index returned is what Action::instrument holds. It stays valid because instruments are only
// ever appended.
int Parser::instrumentIndex(const std::string& name, int line) const {
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
        if (instruments_[i].name == name) {
            return static_cast<int>(i);
        }
    }
    throw ScoreError(line, "no such instrument: " + name);
}

// instrument NAME VOICES KIND key=value...
void Parser::parseInstrument(const std::vector<std::string>& words, int line) {
    if (words.size() < 4) {
        throw ScoreError(line, "instrument needs a name, voices and a kind");
    }
    Instrument ins;
    ins.name = words[1];
    // The separator decides how a pair is played: with "12/13" a note sounds on both voices, with
    // "12|13" on one of them in turn. The first voice reads channel 0 of a stereo sample, the
    // second channel 1, so the order written matters.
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
    ins.kind = kind == "hit" ? Kind::Hit : kind == "note" ? Kind::Note : Kind::Chord;
    // The line above turns any unknown word into Chord, so this check has to follow it.
    if (kind != "hit" && kind != "note" && kind != "chord") {
        throw ScoreError(line, "kind is hit, note or chord: " + kind);
    }
    // Settings may come in any order, and a repeated one replaces the earlier. Levels, floors and
    // rates are read as hexadecimal, gate and gap as decimal ticks: "attack=41" is 0x41, "gate=16"
    // is sixteen.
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
    // With no sample= setting, the default is the sample of the first key in the map's sorted
    // order, not in the order written: "keys=s:snare,k:kick" defaults to kick. The default matters
    // even when every token names a key, since the set-up burst prepares the voices with it.
    if (ins.sample < 0 && !ins.keys.empty()) {
        ins.sample = ins.keys.begin()->second;
    }
    if (ins.sample < 0) {
        throw ScoreError(line, "instrument " + ins.name + " has no sample");
    }
    for (const auto& [key, sample] : ins.keys) {
        const bool stereo =
            Samples[static_cast<std::size_t>(sample)].channels == instruments::Channels::Stereo;
        if (stereo != (ins.voices.size() == 2)) {
            throw ScoreError(line, "stereo samples play on voice pairs, mono ones on one voice");
        }
    }
    // Checked apart from the keys because sample= may name a sample that no key uses.
    const bool stereo =
        Samples[static_cast<std::size_t>(ins.sample)].channels == instruments::Channels::Stereo;
    if (stereo != (ins.voices.size() == 2)) {
        throw ScoreError(line, "stereo samples play on voice pairs, mono ones on one voice");
    }
    // The two sides are equal in just the two bad cases: a hit with a looped sample (both true),
    // and a note or chord with a one-shot sample (both false).
    if ((ins.kind == Kind::Hit) ==
        instruments::isLooped(Samples[static_cast<std::size_t>(ins.sample)])) {
        throw ScoreError(line, "hits play one-shot samples, notes and chords looped ones");
    }
    instruments_.push_back(ins);
}

// Turns one step of a track into at most one action, appended at the back of actions_; play()
// depends on both facts. What a token means depends on the target: a pan position, or a hit, chord
// or note according to the instrument's kind.
void Parser::addTrackToken(const Pattern::Track& track, const std::string& token,
                           std::uint32_t tick, int transpose) {
    const int line = track.line;
    // A rest adds nothing and stops nothing: a note that is sounding goes on through it.
    if (token == ".") {
        return;
    }
    Action a;
    a.tick = tick;
    a.order = order_++;
    a.line = line;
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
    // The release keeps turn -1, so on an alternating instrument it reaches both voices.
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
        // Keys are tried before note names, so a key spelled like a note wins. A keyed hit gets
        // note -1, which the writer plays at the sample's own pitch, and ignores the
        // transposition. A note name plays the default sample, transposed.
        const auto key = ins.keys.find(token);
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
        // What follows the root is looked up whole: "Bbm9" has root 10 and suffix "m9". A "b"
        // straight after the letter is always read as a flat, so a suffix can't begin with one
        // unless the root has its own accidental.
        const auto shape = pc ? ins.keys.find(token.substr(used)) : ins.keys.end();
        if (shape == ins.keys.end()) {
            throw ScoreError(line, "not a chord of " + ins.name + ": " + token);
        }
        a.type = ActionType::NoteOn;
        a.sample = shape->second;
        const int root = Samples[static_cast<std::size_t>(a.sample)].rootNote;
        // The remainder of a negative number is negative in C++, hence the second step. Taking C
        // with transpose -2 and a sample root of 50: -52 % 12 is -4, which becomes 8. That is
        // above 5, so the offset is -4 and the note 46, a B flat. Offsets run from -6 to 5.
        int offset = ((*pc + transpose - root) % 12 + 12) % 12;
        if (offset > 5) {
            offset -= 12;
        }
        a.note = root + offset;
        actions_.push_back(a);
        return;
    }
    // Legato changes the pitch of the sounding note without a new attack. It exists only for plain
    // notes, since hits and chords have returned by now.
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

void Parser::play(const Pattern& pattern, std::uint32_t start, int transpose,
                  const std::map<std::string, std::string>& swaps) {
    // The track is copied on purpose: a swap renames its target for this playing only, and the
    // stored pattern must stay as it was for the next one.
    for (Pattern::Track track : pattern.tracks) {
        const auto swap = swaps.find(track.target);
        if (swap != swaps.end()) {
            track.target = swap->second;
        }
        // Alternation starts afresh for each track and each playing. A pattern with three notes
        // takes turns 0, 1, 2, and its repeat begins at 0 again, so the same voice is used twice
        // running.
        int turn = 0;
        for (std::size_t i = 0; i < track.tokens.size(); ++i) {
            const std::size_t before = actions_.size();
            addTrackToken(track, track.tokens[i],
                          start + static_cast<std::uint32_t>(i) * pattern.stepTicks, transpose);
            // The size check is needed because a rest adds no action; without it, the last note
            // would be numbered again. Rests, releases and legatos don't advance the turn, so a
            // note's voice depends only on the notes before it.
            if (actions_.size() > before && actions_.back().type == ActionType::NoteOn) {
                actions_.back().turn = turn++;
            }
        }
    }
}

void Parser::parse(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    // Non-null while the lines belong to a pattern. In that state any first word other than "end"
    // is taken as a track name, even a statement's keyword. The pointer goes into patterns_, whose
    // map nodes don't move.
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
                // Lengths can be checked only here because a track may be spread over several
                // lines. The error names the line on which the track first appeared.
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
                // Looked up just for the error, so that a misspelt name is reported where it is
                // written and not when the pattern is played. The voice number of a pan track is
                // checked only on playing.
                if (words[0].rfind("pan:", 0) != 0) {
                    instrumentIndex(words[0], line);
                }
                // Growing the vector may move its tracks, so the pointer is taken after the push
                // and is not kept beyond this line of text.
                open->tracks.push_back({words[0], {}, line});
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
                std::map<std::string, std::string> swaps;
                for (std::size_t i = 4; i < words.size(); ++i) {
                    if (words[i][0] == 'x') {
                        times = parseInt(words[i].substr(1), line);
                    } else if (words[i][0] == '+' || words[i][0] == '-') {
                        // The sign is left in the text, since parseInt reads it.
                        transpose = parseInt(words[i], line);
                    } else if (words[i].rfind("as=", 0) == 0 &&
                               words[i].find(':') != std::string::npos) {
                        // as=FROM:TO plays the pattern's FROM track on instrument TO
                        const std::string pair = words[i].substr(3);
                        const std::string to = pair.substr(pair.find(':') + 1);
                        // Checks that the replacement exists, even if no track is swapped for it.
                        // The track being replaced is not looked up: a name the pattern doesn't
                        // use has no effect.
                        instrumentIndex(to, line);
                        swaps[pair.substr(0, pair.find(':'))] = to;
                    } else {
                        throw ScoreError(line, "unknown play setting: " + words[i]);
                    }
                }
                const Pattern& p = found->second;
                // Repeats follow each other without a gap. With 16 steps of 8 ticks a playing
                // lasts 128 ticks, one bar, so the third starts 256 ticks after the first. A count
                // of zero plays nothing.
                for (int t = 0; t < times; ++t) {
                    play(p, start + static_cast<std::uint32_t>(t * p.steps * p.stepTicks),
                         transpose, swaps);
                }
            } else if (words[2] == "level" && words.size() == 5) {
                // The writer stores the level and uses it from the instrument's next note on,
                // including one on the same tick; a note already sounding is not changed.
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

Score Parser::run(const std::string& text) {
    parse(text);
    return Score{instruments_, actions_};
}

}  // namespace

Score parseScore(const std::string& text) {
    // A fresh parser for each score, so that no instruments, patterns or order numbers carry over.
    Parser parser;
    return parser.run(text);
}

// Gated notes release a fixed time after they start; notes with a gap release that long before
// the next note of the same instrument, so that a restarted sample begins from silence.
void addAutomaticReleases(Score& score) {
    // New releases are gathered apart because `own` below points into score.actions, and adding to
    // that vector could leave the pointers dangling.
    std::vector<Action> added;
    for (std::size_t i = 0; i < score.instruments.size(); ++i) {
        const Instrument& ins = score.instruments[i];
        if (ins.kind == Kind::Hit || (ins.gate == 0 && ins.gap == 0)) {
            continue;
        }
        std::vector<const Action*> own;
        for (const Action& a : score.actions) {
            // The type has to be tested too: pan actions leave `instrument` at 0 and would
            // otherwise count as the first instrument's.
            if (a.instrument == static_cast<int>(i) &&
                (a.type == ActionType::NoteOn || a.type == ActionType::Release ||
                 a.type == ActionType::Legato)) {
                own.push_back(&a);
            }
        }
        // Patterns may be placed in any order in the text, so time order has to be made here. The
        // stable sort keeps actions on one tick in the order stated.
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
                // A legato carries the note on at another pitch, so the search looks past it, and
                // a gate still counts from the note on. For alternating voices, turn 0 is ended by
                // turn 2 but not by turn 1; an action with turn -1 touches both voices and ends
                // either.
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
                    // The tick is moved on by one loop length, as if the song ran straight on: a
                    // note 8 ticks into the loop counts as 8 ticks after the end. The search may
                    // find the note itself when it is the loop's only one, which is right, since
                    // it then follows itself.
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
            // The release must fall at least one tick after the note starts, which also keeps the
            // subtraction from going below zero. With a note at 100, the next at 108 and a gap of
            // 2, it falls at 106; a gap of 8 would land on the start, so none is added. A written
            // release already gives the silence.
            if (ins.gap > 0 && hasNext && !nextIsRelease &&
                nextTick >= a.tick + static_cast<std::uint32_t>(ins.gap) + 1) {
                const std::uint32_t early = nextTick - static_cast<std::uint32_t>(ins.gap);
                // With both settings the earlier wins: for that same note a gate of 4 releases at
                // 104, before the gap's 106.
                releaseTick = releaseTick ? std::min(*releaseTick, early) : early;
            }
            // A gate that reaches the next note or release is dropped, as that action ends the
            // note anyway. If it were kept, it would cut into the following note: a gate of 16
            // from 100 would release at 116 the note begun at 108.
            if (releaseTick && (!hasNext || *releaseTick < nextTick)) {
                // Copying the note keeps its turn, so the release goes to the voice that plays it,
                // and its line, so errors point at the track.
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
    // Turns are compared by parity because that is what picks the voice: turns 0 and 2 match, 0
    // and 1 don't.
    auto sameRelease = [](const Action& x, const Action& y, std::uint32_t tick) {
        return x.type == ActionType::Release && x.instrument == y.instrument && x.tick == tick &&
               (x.turn < 0 ? 0 : x.turn % 2) == (y.turn < 0 ? 0 : y.turn % 2);
    };
    std::vector<Action> kept;
    for (const Action& r : added) {
        // writeRegisters throws on any action at or past the end. Say a gate of 10 starts 4 ticks
        // before the end: its release is due 6 ticks after, which wraps to 6 ticks into the loop.
        // If the same note 4 ticks before the loop's start has left its release there, this one
        // can go.
        if (r.tick >= SongEndTick) {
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
    // Appended out of time order, which is fine because writeRegisters sorts before it uses them.
    // The pointers in `own` are gone by now, so the vector may grow.
    score.actions.insert(score.actions.end(), kept.begin(), kept.end());
}

}  // namespace song::score
