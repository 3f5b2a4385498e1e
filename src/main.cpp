// The program's entry: everything happens in run_app.
#include "app/run_app.h"

int main(int argc, char** argv) { return orvane::app::run_app(argc, argv); }
