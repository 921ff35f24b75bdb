#pragma once

// Help > usage and Help > version information.
namespace Help {

// Opens "klv.htm" from the current folder with the desktop's default handler.
void M_H_M_Click();

// Shows the one About window, modeless and with no owner, bringing it to the front if it is open.
void M_H_A_Click();

}  // namespace Help
