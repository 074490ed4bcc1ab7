// The image-format plugin that gives every Qt application FLIC files.
#pragma once

#include <QImageIOPlugin>

namespace zoetrel::qt {

class FlicPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "flic.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};

}  // namespace zoetrel::qt
