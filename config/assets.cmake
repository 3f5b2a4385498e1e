# Builds the page (ui/) and packs ui/dist into a generated C++ asset table.
# Filled in by the shell's asset pipeline.
set(ORVANE_ASSETS_CPP "")
