// The program's entry on Windows: a GUI program without a console window. Start-up, the
// app window and the browser fallback are shared with the other entries (app/startup.cpp).
#include "app/startup.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return baulotse::runProgram(baulotse::builtInSettings());
}
