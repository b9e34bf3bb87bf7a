/*
 * Entry point of the process: hands the command line to korvel::main and returns its exit status.
 */
#include "ui/app.h"

int main(int argc, char** argv)
{
    return korvel::main(argc, argv);
}
