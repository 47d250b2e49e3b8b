// The ink pad's page: one ink control, made by name ("Kestramil.Skribbel"
// from the control library the class registry names), with its tool strip
// shown so that the tools act, and the file-name dialog that its Load and
// Save As menus show. The page's pointer, option, text, menu and dialog
// actions become the control's own calls through its face and its dispatch
// interface; flpad links none of the control's code. The pad picture the
// page shows is the control's pad with the rubber band and the eraser
// cursor drawn over a copy, as dotted inverting outlines.
//
// Every refusal and failure reaches the page's messages: a picture that
// cannot be loaded, a file that cannot be saved (the control's own box), and
// a file saved.
#pragma once

#include <string>
#include <vector>

#include "inkcontrol/ink_objects.h"
#include "platform/gdi/surface.h"
#include "tools/flpad/relay.h"

namespace fl::flpad {

class InkRelay {
 public:
  // Makes the control; throws com::ComError (429 when the class is not
  // registered or its library cannot be loaded).
  InkRelay();

  // Ops: "down", "move", "up" (b: buttons, x, y: pad pixels), "frameup",
  // "boardmove" (b, x, y: board pixels), "tool" (t: 1 line, 2 pencil,
  // 3 eraser, 4 box, 5 circle), "fill", "colorcheck", "linetext",
  // "erasertext" (text), "imgsize" (i: 0 or 1, text), "apply",
  // "colorbutton", "erase" (the control's EraseInk), "menu" (item: load,
  // save, tools), "dismiss", and the dialog's ops (relay.h). Returns State().
  std::string Act(const Params& p);
  std::string State() const;

  // The pad as the page shows it, and the colour board.
  gdi::Surface PadPicture() const;
  const gdi::Surface& Board() const { return ink_->Face().Board(); }

  ink::ISkribbel& Control() const { return *ink_; }

 private:
  void Do(const Params& p);
  void ChooseFileMenu(ink::MenuItem item);
  void RunFileMenu();
  ink::FileDialog ControlDialog();

  com::ComPtr<ink::ISkribbel> ink_;
  DialogRelay dialog_;
  ink::MenuItem pending_ = ink::MenuItem::kLoad;
  // The file the control's dialog returned in the running menu.
  std::string chosen_;
  std::vector<std::string> messages_;
};

}  // namespace fl::flpad
