#pragma once
// The comment overlay in command-list form: "PU", "DR1,0", then four commands per comment in the
// order the comments were added: "PA" x "," y (as typed), "SR" with the size, "SP" with the pen,
// "LB" with the text. A comment is known by the index of its PA command.
#include "host/plotter/engine/hpgl2_command_array.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace norvik::plotter::overlay {

// Character sizes of the size list, by index.
enum CharacterSize { Small = 0, Medium = 1, Large = 2 };

struct Comment {
  QString x, y;        // position texts as typed
  int sizeIndex = 0;   // 0 Small, 1 Medium, 2 Large, anything else: the default size
  int colorIndex = 0;  // position in the comment colour list; the pen is colorIndex + 1
  QString text;
};

// The overlay of a document that has none yet.
HPGL2CommandArray emptyOverlay();

// The four commands of a comment.
std::vector<QString> commandsOf(const Comment &c);

// Appends the four commands of a comment.
void append(HPGL2CommandArray &list, const Comment &c);

// Removes the four commands that start at index k; false (list unchanged) when they are not all
// there or k is below 1.
bool removeAt(HPGL2CommandArray &list, qsizetype k);

// The comments of the list for the comment list box: (text, index of the PA command) for every
// element from index 1 on that is an LB command (letters in any case).
std::vector<std::pair<QString, qsizetype>> entries(const HPGL2CommandArray &list);

// Reads a comment back from its four commands at index k. Fields whose command is missing or
// unreadable stay empty (nullopt for the indexes).
struct ReadBack {
  std::optional<QString> x, y;
  std::optional<int> sizeIndex;
  std::optional<int> colorIndex;
  std::optional<QString> text;
};
ReadBack readBack(const HPGL2CommandArray &list, qsizetype k);

}  // namespace norvik::plotter::overlay
