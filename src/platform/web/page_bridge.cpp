/*
 * Carries the program's calls over to JavaScript. The EM_JS functions hold the script side and
 * pass only numbers and addresses; the functions in platform::page wrap them and turn bool into
 * int and back. Module.starwakePage must exist before the first call of any of them but nowMs and
 * sleep, which do without it.
 */
#include "platform/web/page_bridge.h"

#include <emscripten.h>

#include <algorithm>

namespace {

EM_JS(double, pageNowMs, (), { return performance.now(); });
// A C string arrives in the script as an address, and UTF8ToString makes a JavaScript string of
// the bytes up to the zero.
EM_JS(int, pageFlag, (const char* name),
      { return Module.starwakePage.flag(UTF8ToString(name)) ? 1 : 0; });
// A double holds every unsigned 32-bit number exactly, and -1 as well.
EM_JS(double, pageNumber, (const char* name),
      { return Module.starwakePage.number(UTF8ToString(name)); });
EM_JS(int, pageTakeKey, (), { return Module.starwakePage.takeKey(); });
EM_JS(int, pageTakePauseToggles, (), { return Module.starwakePage.takePauseToggles(); });
EM_JS(void, pageSetPaused, (int paused), { Module.starwakePage.setPaused(Boolean(paused)); });
// The length bounds the read, so the text needs no closing zero: PageScreen::showText passes a
// string_view's bytes.
EM_JS(void, pagePrint, (const char* text, int length),
      { Module.starwakePage.print(UTF8ToString(text, length)); });
EM_JS(void, pageSetDisplay, (int on), { Module.starwakePage.setDisplay(Boolean(on)); });
// Only the two addresses cross over. The bytes stay in the program's memory and must remain valid
// after the call, for as long as the page draws from them.
EM_JS(void, pageShowFrame, (const std::uint8_t* pixels, const std::uint8_t* palette),
      { Module.starwakePage.showFrame(pixels, palette); });
EM_JS(void, pageFrameShown, (double frame, double periodMs),
      { Module.starwakePage.frameShown(frame, periodMs); });
EM_JS(int, pageOpenAudio, (), { return Module.starwakePage.openAudio() ? 1 : 0; });
// Counts the frames to make beyond those already made: PageAudio::feed adds it to its own total.
EM_JS(double, pageAudioWanted, (), { return Module.starwakePage.audioWanted(); });
EM_JS(double, pageAudioPlayed, (), { return Module.starwakePage.audioPlayed(); });
EM_JS(double, pageAudioPlayedAgoMs, (), { return Module.starwakePage.audioPlayedAgoMs(); });
EM_JS(void, pageAudioPlay, (const std::int16_t* samples, int count),
      { Module.starwakePage.audioPlay(samples, count); });
// The count is in single samples, not frames: 100 stereo frames come as 200.
EM_JS(void, pageAudioKeep, (const std::int16_t* samples, int count),
      { Module.starwakePage.audioKeep(samples, count); });
EM_JS(void, pageCloseAudio, (), { Module.starwakePage.closeAudio(); });
EM_JS(void, pageAudioPause, (int paused), { Module.starwakePage.audioPause(Boolean(paused)); });
EM_JS(void, pageFinished, (double frames, double ticks, double fps),
      { Module.starwakePage.finished(frames, ticks, fps); });

}  // namespace

namespace platform::page {

double nowMs() {
    return pageNowMs();
}
bool flag(const char* name) {
    return pageFlag(name) != 0;
}
double number(const char* name) {
    return pageNumber(name);
}
int takeKey() {
    return pageTakeKey();
}
int takePauseToggles() {
    return pageTakePauseToggles();
}
void setPaused(bool isPaused) {
    pageSetPaused(isPaused ? 1 : 0);
}
void print(const char* text, int length) {
    pagePrint(text, length);
}
void setDisplay(bool isOn) {
    pageSetDisplay(isOn ? 1 : 0);
}
void showFrame(const std::uint8_t* pixels, const std::uint8_t* palette) {
    pageShowFrame(pixels, palette);
}
void frameShown(double frame, double periodMs) {
    pageFrameShown(frame, periodMs);
}
bool openAudio() {
    return pageOpenAudio() != 0;
}
double audioWanted() {
    return pageAudioWanted();
}
double audioPlayed() {
    return pageAudioPlayed();
}
double audioPlayedAgoMs() {
    return pageAudioPlayedAgoMs();
}
void audioPlay(const std::int16_t* samples, int count) {
    pageAudioPlay(samples, count);
}
void audioKeep(const std::int16_t* samples, int count) {
    pageAudioKeep(samples, count);
}
void closeAudio() {
    pageCloseAudio();
}
void audioPause(bool isPaused) {
    pageAudioPause(isPaused ? 1 : 0);
}
void finished(double frames, double ticks, double fps) {
    pageFinished(frames, ticks, fps);
}
// A negative time would turn into a huge one in the cast to unsigned, so it becomes 0. A sleep of
// 0 still gives the browser its turn, which PageScreen::service relies on.
void sleep(int ms) {
    emscripten_sleep(static_cast<unsigned>(std::max(ms, 0)));
}

}  // namespace platform::page
