#include "FlicPlugin.h"

#include "FlicHandler.h"

namespace zoetrel::qt {

QImageIOPlugin::Capabilities FlicPlugin::capabilities(QIODevice* device, const QByteArray& format) const {
    const bool named = format == "fli" || format == "flc" || format == "cel";
    if (!format.isEmpty() && !named) return {};
    if (!device) return named ? CanRead : Capabilities();
    // The content decides, so that a file named for another format is still read.
    return device->isOpen() && device->isReadable() && FlicHandler::CanRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* FlicPlugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new FlicHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}

}  // namespace zoetrel::qt
