// The program: everything it does lives in its start-up, which its tests run too.

#include "Startup.h"

int main(int argc, char *argv[]) {
    return runCharCount(argc, argv);
}
