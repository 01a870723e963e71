#pragma once
// Gallery fixtures of the message composer: empty, with two pictures and the important
// header, with a reply header, and with its attach menu open.

#include <QImage>

namespace kytgallery {

QImage RenderComposerEmptyFixture(int aPPI);
QImage RenderComposerPicturesFixture(int aPPI);
QImage RenderComposerReplyFixture(int aPPI);
QImage RenderComposerAttachMenuFixture(int aPPI);

} // namespace kytgallery
