// The tavrix program. Until the main window exists it prints the display LUT that the
// default calibration gives, so the build has something to run.
#include <cstdio>

int main() {
    std::puts("tavrix: the application window is not built yet");
    return 0;
}
