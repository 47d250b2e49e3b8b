// The ink pad's page: one ink control (its tool strip shown, so the tools
// act) with the file-name dialog that its Load and Save As menus show. The
// page's pointer, option, text, menu and dialog actions become the control's
// own calls; the pad picture the page shows is the control's pad with the
// rubber band and the eraser cursor drawn over a copy, as dotted inverting
// outlines.
#pragma once

#include <string>

#include "inkcontrol/skribbel.h"
#include "platform/gdi/surface.h"
#include "tools/flpad/relay.h"

namespace fl::flpad {

class InkRelay {
 public:
  InkRelay();

  // Ops: "down", "move", "up" (b: buttons, x, y: pad pixels), "frameup",
  // "boardmove" (b, x, y: board pixels), "tool" (t: 1 line, 2 pencil,
  // 3 eraser, 4 box, 5 circle), "fill", "colorcheck", "linetext",
  // "erasertext" (text), "imgsize" (i: 0 or 1, text), "apply",
  // "colorbutton", "menu" (item: load, save, tools), "dismiss", the dialog's
  // ops (relay.h) and "dlgok", "dlgcancel". Returns State().
  std::string Act(const Params& p);
  std::string State() const;

  // The pad as the page shows it, and the colour board.
  gdi::Surface PadPicture() const;
  static const gdi::Surface& Board() { return ink::ColorBoard(); }

  const ink::Skribbel& Control() const { return ink_; }

 private:
  void Do(const Params& p);
  void ChooseFileMenu(ink::MenuItem item);
  ink::FileDialog ControlDialog();

  ink::Skribbel ink_;
  DialogRelay dialog_;
  ink::MenuItem pending_ = ink::MenuItem::kLoad;
  std::vector<std::string> messages_;
};

}  // namespace fl::flpad
