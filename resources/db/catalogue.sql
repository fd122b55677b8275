-- Catalogue of the parameters an operator can see and queue (sysinfo_coap).
-- value_format: "B"/"H"/"I"/"f" encode one number; "list"/"text" make the
-- queue encode the value by its URI. A letter is the width in which the
-- instrument reports the parameter back (u8, u16, u32, f32): a value sent in
-- another width is misread, and its entry is never confirmed.
-- default_val: empty for a free-text editor, otherwise a literal option
-- record: the whole-number code, as realtime_data stores it, -> option text;
-- for sys_switch check-box label -> bit value. Rows with is_show 0 are kept
-- so that values the cloud queues for them still find their encoding.
-- The configuration page gives its last row the most room (the bit switches)
-- and the one before it extra height (the five calibration values).
BEGIN;
DELETE FROM sysinfo_coap;
INSERT INTO sysinfo_coap (uri, col_name, value_format, info, default_val, param_type, is_show, sort, content, col_type, class_name) VALUES
('01',  'restart',                   'B',    '重启仪表',               '',  '配置', 1,   1, '下发后仪表重新启动', 'int', 'QLineEdit'),
('s0',  'dataup_interval',           'H',    '数据上传间隔(分钟)',     '',  '配置', 1,   2, '仪表上报实时数据的间隔，按分钟填写', 'int', 'QLineEdit'),
('s1',  'report_punctually',         'B',    '整点上报',               '{0:''关'',1:''开''}', '配置', 1, 3, '是否在整点上报数据', 'int', 'QComboBox'),
('m0',  'media',                     'B',    '储存介质',               '{0:''LNG'',1:''N2'',2:''Ar'',3:''O2'',4:''CO2'',5:''N2O'',6:''User'',7:''H2'',8:''CNG'',9:''LPG''}', '配置', 1, 4, '储罐内的液化气体', 'int', 'QComboBox'),
('m1',  'user_density',              'f',    '自定义介质密度(kg/L)',   '',  '配置', 1,   5, '介质为User、H2、CNG、LPG时使用', 'float', 'QLineEdit'),
('v0',  'vessel_type',               'B',    '储罐类型',               '{0:''立式'',1:''卧式''}', '配置', 1, 6, '储罐的安放形式', 'int', 'QComboBox'),
('v1',  'nominal_volume',            'I',    '额定容积(L)',            '',  '配置', 1,   7, '储罐的额定容积，单位升', 'int', 'QLineEdit'),
('v2',  'vessel_diameter',           'I',    '储罐直径(mm)',           '',  '配置', 1,   8, '储罐的内径，单位毫米', 'int', 'QLineEdit'),
('l6',  'liquid_alarm',              'list', '液位报警值(低,高 %)',    '',  '配置', 1,   9, '两个0到255的整数，用逗号分隔', 'varchar', 'QLineEdit'),
('p4',  'pressure_alarm',            'list', '压力报警值(低,高 MPa)',  '',  '配置', 1,  10, '两个数，用逗号分隔', 'varchar', 'QLineEdit'),
('t4',  'temperature_alarm',         'list', '温度报警值(低,高 ℃)',    '',  '配置', 1,  11, '两个整数，用逗号分隔', 'varchar', 'QLineEdit'),
('p13', 'out_pressure_alarm',        'list', '外接压力报警值(低,高 MPa)', '', '配置', 1, 12, '两个数，用逗号分隔', 'varchar', 'QLineEdit'),
('k0',  'alarm_interval',            'H',    '报警上报间隔(秒)',       '',  '配置', 1,  13, '报警期间的上报间隔', 'int', 'QLineEdit'),
('a0',  'motion_switch',             'B',    '移动报警开关',           '{0:''关'',1:''开''}', '配置', 1, 14, '仪表被移动时报警', 'int', 'QComboBox'),
('a1',  'motion_alarm',              'B',    '移动报警灵敏度',         '',  '配置', 1,  15, '移动报警的触发阈值', 'int', 'QLineEdit'),
('w7',  'gps_switch',                'B',    'GPS开关',                '{0:''关'',1:''开''}', '配置', 1, 16, '是否启用GPS定位', 'int', 'QComboBox'),
('g1',  'gps_interval',              'B',    'GPS定位间隔(分钟)',      '',  '配置', 1,  17, '两次GPS定位之间的间隔', 'int', 'QLineEdit'),
('w4',  'work_mode',                 'B',    '工作模式',               '{0:''正常模式'',1:''测试模式''}', '配置', 1, 18, '仪表的工作模式', 'int', 'QComboBox'),
('l2',  'mshow_unit',                'B',    '显示单位',               '{0:''百分比'',1:''重量'',2:''高度''}', '配置', 1, 19, '仪表屏幕显示的液位单位', 'int', 'QComboBox'),
('l5',  'liquid_filter',             'B',    '液位滤波系数',           '',  '配置', 1,  20, '液位读数的平滑程度', 'int', 'QLineEdit'),
('l7',  'liquid_senor_character',    'B',    '液位传感器特性',         '',  '配置', 1,  21, '液位传感器的特性代码', 'int', 'QLineEdit'),
('l8',  'senor_sampling_period',     'B',    '液位采样周期(秒)',       '',  '配置', 1,  22, '液位传感器的采样周期', 'int', 'QLineEdit'),
('p5',  'sampling_period',           'B',    '压力采样周期(秒)',       '',  '配置', 1,  23, '压力传感器的采样周期', 'int', 'QLineEdit'),
('p8',  'pressure_mode',             'B',    '压力模式',               '',  '配置', 1,  24, '压力测量方式代码', 'int', 'QLineEdit'),
('s9',  'psensor_type',              'B',    '压力传感器类型',         '',  '配置', 1,  25, '压力传感器的类型代码', 'int', 'QLineEdit'),
('p3',  'pressure_stand_full',       'f',    '压力传感器满量程(MPa)',  '',  '配置', 1,  26, '压力传感器的满量程', 'float', 'QLineEdit'),
('p6',  'pressure_stand_middle',     'f',    '压力传感器中间标定值',   '',  '配置', 1,  27, '压力传感器的中间标定点', 'float', 'QLineEdit'),
('p2',  'pressure_stand',            'list', '压力传感器标定值',       '',  '配置', 1,  28, '三个0到65535的整数，用逗号分隔', 'varchar', 'QLineEdit'),
('p11', 'out_pressure_stand_full',   'f',    '外接压力满量程(MPa)',    '',  '配置', 1,  29, '外接压力传感器的满量程', 'float', 'QLineEdit'),
('p12', 'out_pressure_stand_middle', 'f',    '外接压力中间标定值',     '',  '配置', 1,  30, '外接压力传感器的中间标定点', 'float', 'QLineEdit'),
('p10', 'out_pressure_stand',        'list', '外接压力标定值',         '',  '配置', 1,  31, '三个0到65535的整数，用逗号分隔', 'varchar', 'QLineEdit'),
('t1',  'temperature_sensor',        'B',    '温度传感器类型',         '',  '配置', 1,  32, '温度传感器的类型代码', 'int', 'QLineEdit'),
('t2',  'temperature_stand',         'list', '温度传感器标定值',       '',  '配置', 1,  33, '四个0到65535的整数，用逗号分隔', 'varchar', 'QLineEdit'),
('m2',  'relative_permittivity',     'f',    '介质相对介电常数',       '',  '配置', 1,  34, '电容式液位计使用', 'float', 'QLineEdit'),
('c1',  'capacitance_stand',         'list', '电容标定值',             '',  '配置', 1,  35, '三个数，用逗号分隔', 'varchar', 'QLineEdit'),
('i0',  'userips',                   'text', '用户服务器地址',         '',  '配置', 1,  36, '仪表上报的用户服务器地址', 'varchar', 'QLineEdit'),
('w8',  'myip_switch',               'B',    '用户服务器开关',         '{0:''关'',1:''开''}', '配置', 1, 37, '是否向用户服务器上报', 'int', 'QComboBox'),
('i1',  'myips',                     'text', '本地服务器地址',         '',  '配置', 1,  38, '仪表的本地服务器地址', 'varchar', 'QLineEdit'),
('k1',  'config_tamsik',             'text', '配置参数串',             '',  '配置', 1,  39, '仪表自定义配置文本', 'varchar', 'QLineEdit'),
('g4',  'sim_type',                  'B',    'SIM卡类型',              '{0:''中国移动'',1:''中国联通'',2:''中国电信''}', '配置', 1, 40, '通信卡的运营商', 'int', 'QComboBox'),
('s4',  'version',                   '',     '仪表固件版本',           '',  '固定', 1,  41, '仪表上报的固件版本', 'varchar', 'QLineEdit'),
('d2',  'diffpressure_stand',        'f',    '差压传感器满量程',       '',  '配置', 1,  42, '差压液位计的满量程', 'float', 'QLineEdit'),
('d3',  'diffpressure_d3',           'text', '差压标定参数',           '',  '配置', 1,  43, '五个数，用逗号分隔', 'varchar', 'QLineEdit'),
('s8',  'sys_switch',                'I',    '功能开关',               '{''GPS定位'':1,''温度测量'':2,''压力测量'':4,''液位测量'':8,''移动报警'':16,''外接压力'':32,''用户服务器上报'':64}', '配置', 1, 44, '按位组合的功能开关', 'int', 'sysSwitchCheckbox'),
-- Kept for encoding, not shown: passwords, identities and values no report carries.
('s5',  'usermenu_pwd',              'H',    '用户菜单密码',           '',  '配置', 0,  90, '仪表用户菜单的密码', 'int', 'QLineEdit'),
('s6',  'makermenu_pwd',             'H',    '厂家菜单密码',           '',  '配置', 0,  91, '仪表厂家菜单的密码', 'int', 'QLineEdit'),
('l3',  'liquid_low_alarm',          'B',    '低液位报警值(%)',        '',  '配置', 0,  92, '', 'int', 'QLineEdit'),
('c2',  'instrument_capacitance',    'f',    '仪表电容值',             '',  '固定', 0,  93, '', 'float', 'QLineEdit'),
('w0',  'imei',                      '',     'IMEI',                   '',  '固定', 0,  94, '', 'varchar', 'QLineEdit'),
('w1',  'comm_firmware_version',     '',     '通信模块固件版本',       '',  '固定', 0,  95, '', 'varchar', 'QLineEdit'),
('w2',  'ccid',                      '',     'SIM卡CCID',              '',  '固定', 0,  96, '', 'varchar', 'QLineEdit');
COMMIT;
