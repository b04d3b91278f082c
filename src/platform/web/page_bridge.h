// The page's side of the web back end: each call goes to the function of the same name that
// the page's script keeps in Module.starwakePage (web/starwake-page.js).
#pragma once

#include <cstdint>

namespace platform::page {

double nowMs();  // the page's clock
bool flag(const char* name);
// A whole number from the address, or -1 when it is not there (the page checked its form).
double number(const char* name);
// The next key the page took, or -1.
int takeKey();
// The Pause presses and taps on the picture since the last call.
int takePauseToggles();
// Whether the machine stands still, for the page to show.
void setPaused(bool isPaused);
void print(const char* text, int length);
void setDisplay(bool isOn);
// Where the frame on screen is: 76800 palette indices and 768 DAC levels in the program's
// memory, which the page reads whenever it draws (only while the program sleeps).
void showFrame(const std::uint8_t* pixels, const std::uint8_t* palette);
void frameShown(double frame, double periodMs);
bool openAudio();
double audioWanted();
// The card frames the audio device has played, and how many milliseconds ago it said so.
double audioPlayed();
double audioPlayedAgoMs();
void audioPlay(const std::int16_t* samples, int count);
void audioKeep(const std::int16_t* samples, int count);
void closeAudio();
// The worklet plays silence and keeps its queue while paused.
void audioPause(bool isPaused);
void finished(double frames, double ticks, double fps);
// Lets the browser run its tasks (drawing, input, audio) for `ms`, through Asyncify.
void sleep(int ms);

}  // namespace platform::page
