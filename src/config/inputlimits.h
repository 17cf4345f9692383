#pragma once

#include <QtGlobal>

// Every bound the client puts on what the game server, the web backend and
// the bundle files may hand it, in one place. Each is far above what a
// well-behaved peer sends and low enough that the worst input stays cheap:
// no freeze, no unbounded memory, no crash.
namespace InputLimits {

// A frame's payload from the game server, in bytes: a whole 256 x 256 chunk
// with a few items a cell fits in it.
constexpr quint32 kMaxServerFrameBytes = 1024 * 1024;

// A map chunk's width and height. The game view is laid out for 22 x 17;
// 256 x 256 cells (65,536) is a whole demo map and still draws in a frame.
constexpr int kMaxChunkSide = 256;

// Other players in one message. A view of 22 x 17 cells holds at most a few
// hundred figures; beyond this the nearest are kept.
constexpr int kMaxOtherPlayers = 1000;

// A step's duration. Below 50 ms a held key would flood the server; above
// 5 s a step never seems to come. A value outside is taken as the nearest
// bound.
constexpr int kMinStepDurationMs = 50;
constexpr int kMaxStepDurationMs = 5000;

// A name (character, player, sender) and a chat line, in characters: as much
// as a screen can show; the rest is cut.
constexpr int kMaxNameLength = 64;
constexpr int kMaxChatTextLength = 2000;
// An error text from the game server as the pages show it: whole lines up to
// these bounds, then an ellipsis; the whole text goes to the log.
constexpr int kMaxServerErrorLength = 300;
constexpr int kMaxServerErrorLines = 4;
// A channel name.
constexpr int kMaxChannelLength = 32;

// A text from outside (an error from the web backend, a reason phrase) as a
// page shows it, in characters: a few lines of an error box. The log gets
// the whole text.
constexpr int kShownTextLimit = 400;

// Chat lines kept in the history; the oldest go first.
constexpr int kMaxChatLines = 1000;

// Blocks of 32 x 32 cells the minimap remembers (4 KiB each): 16 MiB, about
// 4 million explored cells; the least recently seen are forgotten first.
constexpr int kMaxMinimapBlocks = 4096;

// The body of any web backend reply; the biggest real one (a full inbox, a
// long character list) is a few kilobytes.
constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;
// A web request that has not finished by then is given up.
constexpr int kRequestTimeoutMs = 30000;
// Once a reply's headers are in, its body must end within this: any real
// body arrives in a fraction of it, even over a slow link.
constexpr int kReplyBodyTimeoutMs = 5000;

// Sprite rectangles: no sheet is wider or taller than this, and nothing in a
// rectangle's arithmetic can overflow below it.
constexpr int kMaxSheetSide = 16384;

} // namespace InputLimits
