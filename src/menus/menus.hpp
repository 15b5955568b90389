// The section menu and the article menu.
#pragma once

namespace kelprs {
void kel_articles();               // section menu; returns on Esc
void choose_article(int section);  // article menu of loaded section `section` (from 0)
}  // namespace kelprs
