// One include, compiled with the include paths of the modules a probe links.
#include PROBE_HEADER
