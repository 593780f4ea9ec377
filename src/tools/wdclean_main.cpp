// orvanta-wdclean: removes the hidden working folder of every enabled sync session.
#include "tools/working_folder_cleaner.h"

int main(int argc, char** argv) {
    return wdcleanMain(argc, argv);
}
