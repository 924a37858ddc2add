// Everything the headless node plugs together, in one place.
#pragma once

// The shared features' wiring, then what the node prints instead of a
// screen, then its commands. Once, after start-up, before startSession.
void wireNode(int argc, char** argv);
