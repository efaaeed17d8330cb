#include "ControlMethods.h"

namespace quillon::backend {

void ControlMethods::RegisterWith(RestDispatcher& dispatcher)
{
    // 0 SUSERNAME → SADVTEXT, SHYPERLINK, fJA_AdvPHOTO (bytes as numbers 0..255), result.
    // Every user sees the same advertisement; false when none is set.
    dispatcher.Register(kServerClass, "SERVER_GET_ADVER_TESSEL_JSON", {RestDispatcher::ParamType::Text},
                        [this](const RestDispatcher::CallArgs&) {
                            const auto advert = m_db.GetAdvert();
                            if (!advert)
                                return QJsonArray{QString(), QString(), QJsonArray(), false};
                            QJsonArray picture;
                            for (unsigned char b : advert->picture)
                                picture.append(static_cast<int>(b));
                            return QJsonArray{QString::fromStdString(advert->text),
                                              QString::fromStdString(advert->link), picture, true};
                        });
}

} // namespace quillon::backend
