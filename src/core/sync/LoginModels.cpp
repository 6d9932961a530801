/*
 * Turns the login request, the account and the login reply into JSON, and reads the last two back.
 * LoginResponse leaves its nested "user" object to User. Reading checks presence and type before
 * taking a value, and fails with a NimbrelError that names the key.
 */
#include "LoginModels.h"

OrderedJson LoginRequest::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["email"] = toStdString(email);
    json["password"] = toStdString(password);
    json["serverUrl"] = toStdString(serverUrl);
    return json;
}

OrderedJson User::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["email"] = toStdString(email);
    json["id"] = id;
    // A missing name is written as null, not left out; fromJson takes null and an absent key alike
    // as no name.
    json["name"] = name ? OrderedJson(toStdString(*name)) : OrderedJson();
    json["repositoryId"] = toStdString(repositoryId);
    return json;
}

User User::fromJson(const OrderedJson &json)
{
    User user;
    user.email = requiredString(json, "email");
    // contains() must come first: on a const object, operator[] with a missing key is undefined
    // behaviour.
    if (!json.contains("id") || !json["id"].is_number_integer())
        throw NimbrelError(QStringLiteral("\"id\" must be an integer"));
    user.id = json["id"].get<qint64>();
    if (json.contains("name") && !json["name"].is_null())
        user.name = requiredString(json, "name");
    user.repositoryId = requiredString(json, "repositoryId");
    return user;
}

OrderedJson LoginResponse::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["token"] = toStdString(token);
    json["user"] = user.toJson();
    return json;
}

LoginResponse LoginResponse::fromJson(const OrderedJson &json)
{
    LoginResponse response;
    response.token = requiredString(json, "token");
    if (!json.contains("user") || !json["user"].is_object())
        throw NimbrelError(QStringLiteral("\"user\" must be an object"));
    response.user = User::fromJson(json["user"]);
    return response;
}
