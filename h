<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="800" viewBox="0 0 1200 800" font-family="DejaVu Sans, Verdana, sans-serif" font-size="12">
<title>Tarnwicket rules map: NOTSET</title>
<defs>
<clipPath id="plot"><rect x="80.00" y="60.00" width="640.00" height="640.00"/></clipPath>
<pattern id="drop-hatch" width="8" height="8" patternUnits="userSpaceOnUse" patternTransform="rotate(45)"><rect width="8" height="8" fill="#d55e00" fill-opacity="0.08"/><line x1="0" y1="0" x2="0" y2="8" stroke="#d55e00" stroke-width="3" stroke-opacity="0.55"/></pattern>
</defs>
<rect width="1200" height="800" fill="#ffffff"/>
<text x="80.00" y="30" font-size="18" font-weight="bold">Tarnwicket rules map: NOTSET</text>
<g stroke="#c0c0c0" stroke-width="0.8">
<line x1="80.00" y1="600.69" x2="720.00" y2="600.69"/>
<line x1="80.00" y1="490.34" x2="720.00" y2="490.34"/>
<line x1="80.00" y1="380.00" x2="720.00" y2="380.00"/>
<line x1="80.00" y1="269.66" x2="720.00" y2="269.66"/>
<line x1="80.00" y1="159.31" x2="720.00" y2="159.31"/>
<line x1="179.31" y1="60.00" x2="179.31" y2="700.00"/>
<line x1="289.66" y1="60.00" x2="289.66" y2="700.00"/>
<line x1="400.00" y1="60.00" x2="400.00" y2="700.00"/>
<line x1="510.34" y1="60.00" x2="510.34" y2="700.00"/>
<line x1="620.69" y1="60.00" x2="620.69" y2="700.00"/>
</g>
<g fill="#333333" font-size="11">
<text x="74.00" y="604.69" text-anchor="end">0.2&#176;S</text>
<text x="74.00" y="494.34" text-anchor="end">0.1&#176;S</text>
<text x="74.00" y="384.00" text-anchor="end">0.0&#176;</text>
<text x="74.00" y="273.66" text-anchor="end">0.1&#176;N</text>
<text x="74.00" y="163.31" text-anchor="end">0.2&#176;N</text>
<text x="179.31" y="716.00" text-anchor="middle">0.2&#176;W</text>
<text x="289.66" y="716.00" text-anchor="middle">0.1&#176;W</text>
<text x="400.00" y="716.00" text-anchor="middle">0.0&#176;</text>
<text x="510.34" y="716.00" text-anchor="middle">0.1&#176;E</text>
<text x="620.69" y="716.00" text-anchor="middle">0.2&#176;E</text>
</g>
<rect x="80.00" y="60.00" width="640.00" height="640.00" fill="none" stroke="#444444"/>
<g clip-path="url(#plot)" fill-rule="evenodd">
<g font-size="12" font-weight="bold" text-anchor="middle" fill="#000000" stroke="#ffffff" stroke-width="3" paint-order="stroke">
</g>
</g>
<path d="M80.00,740.00 L80.00,745.00 L239.70,745.00 L239.70,740.00" fill="none" stroke="#000000" stroke-width="2"/>
<text x="247.70" y="749.00">10 mi</text>
<path d="M80.00,762.00 L80.00,767.00 L179.23,767.00 L179.23,762.00" fill="none" stroke="#000000" stroke-width="2"/>
<text x="187.23" y="771.00">10 km</text>
<text x="80.00" y="793.00" font-size="11" fill="#333333">Equirectangular projection, longitudes scaled by cos 0.00&#176;; scale true at the centre latitude</text>
<g font-size="11">
<text x="776.00" y="64.00" font-weight="normal">Station NOTSET: no position (0, 0), not drawn</text>
<text x="776.00" y="80.00" font-weight="normal">Implicit action: Pass (packets no rule matches)</text>
<text x="776.00" y="104.00" font-weight="bold">Rules in file order: line, action, rule</text>
</g>
</svg>
