// The back-off step shared by every monitor.
#include "desk/app/monitor.h"

int NextBackOffFreq(int seconds) {
    if (seconds <= 5) {
        return 30;
    }
    if (seconds <= 30) {
        return 60;
    }
    if (seconds < 300) {
        return seconds + 60;
    }
    return seconds;
}
