#include "gui/app.h"

int main(int argc, char** argv)
{
    return korvel::main(argc, argv);
}
