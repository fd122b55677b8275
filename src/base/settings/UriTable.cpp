#include "settings/UriTable.h"

namespace varnel {

const QVector<UriColumn>& uriTocolnameDict()
{
    static const QVector<UriColumn>* table = new QVector<UriColumn>{
        {QStringLiteral("a0"), QStringLiteral("motion_switch"), QStringLiteral("int")},
        {QStringLiteral("a1"), QStringLiteral("motion_alarm"), QStringLiteral("int")},
        {QStringLiteral("c1"), QStringLiteral("capacitance_stand"), QStringLiteral("varchar")},
        {QStringLiteral("c2"), QStringLiteral("instrument_capacitance"), QStringLiteral("float")},
        {QStringLiteral("d2"), QStringLiteral("diffpressure_stand"), QStringLiteral("int")},
        {QStringLiteral("d3"), QStringLiteral("diffpressure_d3"), QStringLiteral("varchar")},
        {QStringLiteral("i0"), QStringLiteral("userips"), QStringLiteral("varchar")},
        {QStringLiteral("i1"), QStringLiteral("myips"), QStringLiteral("varchar")},
        {QStringLiteral("k0"), QStringLiteral("alarm_interval"), QStringLiteral("int")},
        {QStringLiteral("k1"), QStringLiteral("config_tamsik"), QStringLiteral("varchar")},
        {QStringLiteral("l2"), QStringLiteral("mshow_unit"), QStringLiteral("int")},
        {QStringLiteral("l3"), QStringLiteral("liquid_low_alarm"), QStringLiteral("int")},
        {QStringLiteral("l5"), QStringLiteral("liquid_filter"), QStringLiteral("int")},
        {QStringLiteral("l6"), QStringLiteral("liquid_alarm"), QStringLiteral("varchar")},
        {QStringLiteral("l7"), QStringLiteral("liquid_senor_character"), QStringLiteral("int")},
        {QStringLiteral("l8"), QStringLiteral("senor_sampling_period"), QStringLiteral("int")},
        {QStringLiteral("m0"), QStringLiteral("media"), QStringLiteral("int")},
        {QStringLiteral("m1"), QStringLiteral("user_density"), QStringLiteral("float")},
        {QStringLiteral("m2"), QStringLiteral("relative_permittivity"), QStringLiteral("float")},
        {QStringLiteral("p2"), QStringLiteral("pressure_stand"), QStringLiteral("varchar")},
        {QStringLiteral("p3"), QStringLiteral("pressure_stand_full"), QStringLiteral("float")},
        {QStringLiteral("p4"), QStringLiteral("pressure_alarm"), QStringLiteral("varchar")},
        {QStringLiteral("p5"), QStringLiteral("sampling_period"), QStringLiteral("int")},
        {QStringLiteral("p6"), QStringLiteral("pressure_stand_middle"), QStringLiteral("float")},
        {QStringLiteral("p8"), QStringLiteral("pressure_mode"), QStringLiteral("int")},
        {QStringLiteral("p10"), QStringLiteral("out_pressure_stand"), QStringLiteral("varchar")},
        {QStringLiteral("p11"), QStringLiteral("out_pressure_stand_full"), QStringLiteral("float")},
        {QStringLiteral("p12"), QStringLiteral("out_pressure_stand_middle"), QStringLiteral("float")},
        {QStringLiteral("p13"), QStringLiteral("out_pressure_alarm"), QStringLiteral("varchar")},
        {QStringLiteral("s0"), QStringLiteral("dataup_interval"), QStringLiteral("int")},
        {QStringLiteral("s1"), QStringLiteral("report_punctually"), QStringLiteral("int")},
        {QStringLiteral("s4"), QStringLiteral("version"), QStringLiteral("varchar")},
        {QStringLiteral("s5"), QStringLiteral("usermenu_pwd"), QStringLiteral("int")},
        {QStringLiteral("s6"), QStringLiteral("makermenu_pwd"), QStringLiteral("int")},
        {QStringLiteral("t1"), QStringLiteral("temperature_sensor"), QStringLiteral("int")},
        {QStringLiteral("t2"), QStringLiteral("temperature_stand"), QStringLiteral("varchar")},
        {QStringLiteral("t4"), QStringLiteral("temperature_alarm"), QStringLiteral("varchar")},
        {QStringLiteral("v0"), QStringLiteral("vessel_type"), QStringLiteral("int")},
        {QStringLiteral("v1"), QStringLiteral("nominal_volume"), QStringLiteral("int")},
        {QStringLiteral("v2"), QStringLiteral("vessel_diameter"), QStringLiteral("int")},
        {QStringLiteral("w4"), QStringLiteral("work_mode"), QStringLiteral("int")},
        {QStringLiteral("w7"), QStringLiteral("gps_switch"), QStringLiteral("int")},
        {QStringLiteral("w8"), QStringLiteral("myip_switch"), QStringLiteral("int")},
        {QStringLiteral("s8"), QStringLiteral("sys_switch"), QStringLiteral("int")},
        {QStringLiteral("s9"), QStringLiteral("psensor_type"), QStringLiteral("int")},
        {QStringLiteral("g1"), QStringLiteral("gps_interval"), QStringLiteral("int")},
        {QStringLiteral("g4"), QStringLiteral("sim_type"), QStringLiteral("int")},
        {QStringLiteral("w2"), QStringLiteral("ccid"), QStringLiteral("varchar")},
        {QStringLiteral("w1"), QStringLiteral("comm_firmware_version"), QStringLiteral("varchar")},
        {QStringLiteral("w0"), QStringLiteral("imei"), QStringLiteral("varchar")},
    };
    return *table;
}

const UriColumn* findUriColumn(const QString& uri)
{
    for (const UriColumn& row : uriTocolnameDict()) {
        if (row.uri == uri)
            return &row;
    }
    return nullptr;
}

} // namespace varnel
