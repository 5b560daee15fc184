// Live editing of the programs while the show plays: the shaders folder (gpu/shader.h) is watched, every
// program whose assembled source changed (its own file or a file it includes) is rebuilt without holding up
// the show, drawn once off screen, and then drawn in place of the old one. A program that does not build
// changes nothing on screen: the old one keeps drawing and its first message stays up until a save builds.
// Main thread only (GL).
#pragma once

// The main loop's watch, once per frame: every 0.4 s of dt the folder's stamps are compared and a change
// starts the rebuilds; every call moves the rebuilds on without waiting for the driver where it compiles
// in the background. 1 when programs were replaced or a build failed this call (the overlay changes).
int shader_reload_watch(double dt);

// The R key: reads the folder again now and rebuilds whatever changed, stamps or not. Nothing without a
// folder or while rebuilds are pending.
void shader_reload_now();

// The program that did not build ("kifs") and its first message ("kifs.frag:42: error: ..."); both ""
// while every program built.
const char* shader_reload_program();
const char* shader_reload_message();

// True while rebuilt programs wait for the driver.
bool shader_reload_pending();

// Forgets the texts in use, the failures and any pending rebuild (for tests between contexts).
void shader_reload_forget();
